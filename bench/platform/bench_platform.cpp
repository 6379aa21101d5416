// The device id is cached after its first read: a cached call should cost about
// as much as returning a string (the baseline), far less than deriving it.
#include "core/platform/windows_routines.h"

#include <benchmark/benchmark.h>

static void BM_ReturnString(benchmark::State &state)
{
    const std::optional<QString> value = QStringLiteral("8271287f4921e50c86ec5d1a4c864ba7");
    for (auto _ : state)
        benchmark::DoNotOptimize(std::optional<QString>(value));
}
BENCHMARK(BM_ReturnString);

static void BM_DeriveDeviceId(benchmark::State &state)
{
    const QString machineId = QStringLiteral("0123456789abcdef0123456789abcdef");
    for (auto _ : state)
        benchmark::DoNotOptimize(StableDeviceId::fromMachineId(machineId));
}
BENCHMARK(BM_DeriveDeviceId);

static void BM_CachedDeviceId(benchmark::State &state)
{
    StableDeviceId::setSourceForTesting([] { return std::optional<QString>(QStringLiteral("0123456789abcdef")); });
    StableDeviceId::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(StableDeviceId::get());
}
BENCHMARK(BM_CachedDeviceId);

BENCHMARK_MAIN();
