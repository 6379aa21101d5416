#pragma once

// The keyword engine and capture played by the test: the test decides what the
// engine hears (an id per push) and hands in the captured chunks.

#include "features/voice/model/kws_backend.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct FakeEngine final : KeywordEngine
{
    bool initOk = true;
    bool templatesOk = true;
    std::optional<QString> error;
    QList<int> ids;            // returned by the pushes in turn; -1 after them
    QList<int> pushedCounts;   // the sample count of each push
    QList<std::int16_t> firstSamples;
    QString modelPath;
    QString templatesPath;
    int thresholdCalls = 0;
    int resets = 0;
    int shutdowns = 0;
    int *shutdownSink = nullptr; // outlives the engine

    bool init(const QString &path) override
    {
        modelPath = path;
        return initOk;
    }
    bool loadTemplates(const QString &path) override
    {
        templatesPath = path;
        return templatesOk;
    }
    int setThreshold() override { return ++thresholdCalls, 0; }
    int reset() override { return ++resets, 0; }
    int push(const std::int16_t *samples, int count) override
    {
        pushedCounts.append(count);
        firstSamples.append(samples[0]);
        return ids.isEmpty() ? -1 : ids.takeFirst();
    }
    int shutdown() override
    {
        if (shutdownSink)
            ++*shutdownSink;
        return ++shutdowns, 0;
    }
    std::optional<QString> lastError() override { return error; }
};

struct FakeCapture final : AudioCapture
{
    bool refuse = false;
    OnChunk onChunk;
    std::optional<QString> device;
    int flags = -1;
    int starts = 0;
    int stops = 0;
    int *stopSink = nullptr; // outlives the capture
    FakeCapture **self = nullptr; // the libraries' pointer to the last one, cleared when it goes
    ~FakeCapture() override
    {
        if (self && *self == this)
            *self = nullptr;
    }

    Status<QString> startStream(const std::optional<QString> &id, int f, OnChunk chunk) override
    {
        ++starts;
        device = id;
        flags = f;
        onChunk = nullptr;
        if (refuse)
            return failure(QStringLiteral("WASAPI起動失敗:\nrefused"));
        onChunk = std::move(chunk);
        return std::monostate();
    }
    void stop() override
    {
        if (stopSink)
            ++*stopSink;
        ++stops;
        onChunk = nullptr;
    }
    bool running() const { return bool(onChunk); }
    void feed(const QByteArray &chunk)
    {
        if (onChunk)
            onChunk(chunk);
    }
};

// Hands out a fresh fake per load and keeps the last one for the test. Settings
// made here apply to every later load.
struct FakeKwsLibraries final : KwsLibraries
{
    bool captureMissing = false;
    bool engineMissing = false;
    bool refuseStart = false;
    bool initOk = true;
    FakeEngine *engine = nullptr;
    FakeCapture *capture = nullptr;
    int captureLoads = 0;
    int engineLoads = 0;
    int engineShutdowns = 0;
    int captureStops = 0;

    std::unique_ptr<AudioCapture> loadCapture(const QString &) override
    {
        ++captureLoads;
        if (captureMissing)
            return nullptr;
        auto made = std::make_unique<FakeCapture>();
        made->refuse = refuseStart;
        made->stopSink = &captureStops;
        made->self = &capture;
        capture = made.get();
        return made;
    }
    std::unique_ptr<KeywordEngine> loadEngine() override
    {
        ++engineLoads;
        if (engineMissing)
            return nullptr;
        auto made = std::make_unique<FakeEngine>();
        made->initOk = initOk;
        made->shutdownSink = &engineShutdowns;
        engine = made.get();
        return made;
    }
};

// `count` samples of one value, little-endian.
inline QByteArray samplesOf(int count, std::int16_t value)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out.append(char(value & 0xff));
        out.append(char((value >> 8) & 0xff));
    }
    return out;
}
