/*
 * Feeds captured microphone audio to the keyword engine and reports detections as strings such as
 * "#kws:5". initialize has to succeed first: it loads both libraries, finds the model files and
 * starts the engine, noting its progress in m_initLog. While listening, each chunk passes through
 * handleChunk, which reports a level and then pushes the samples. stopListening keeps the capture
 * and engine for another start; dispose, which the destructor also runs, releases them.
 */
#include "kws_backend.h"

#include "core/log.h"
#include "core/time/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr char kKwsBackendLogTag[] = "KWS";

// Writes `bytes` under a temporary name and renames it into place, so an
// interrupted copy never leaves a truncated model that would then be kept.
Status<QString> writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    // A short write counts as failure. Returning before commit lets QSaveFile discard its
    // temporary file, leaving nothing under the real name.
    if (file.write(bytes) != bytes.size())
        return failure(file.errorString());
    if (!file.commit())
        return failure(file.errorString());
    return std::monostate();
}

} // namespace

std::unique_ptr<AudioCapture> NativeKwsLibraries::loadCapture(const QString &programFolder)
{
    std::unique_ptr<Micgate> capture = Micgate::tryLoad(programFolder);
    if (capture)
        capture->setClock(&m_clock);
    return capture;
}

std::unique_ptr<KeywordEngine> NativeKwsLibraries::loadEngine() { return Hearkit::tryLoad(); }

KwsBackend::KwsBackend(KwsLibraries &libraries, KwsFolders folders)
    : m_libraries(libraries), m_folders(std::move(folders))
{
}

KwsBackend::~KwsBackend() { dispose(); }

bool KwsBackend::initialize()
{
    const QString folder = QDir::toNativeSeparators(m_folders.program);
    m_initLog = QStringLiteral("=== KwsBackend.initialize ===\nexeDir: ") + folder + QStringLiteral("\n");
    // initialize may run again, so a capture from an earlier run is stopped before it is replaced.
    if (m_capture)
        m_capture->stop();
    m_listening = false;
    // Cleared before the first step that can fail, so each early return below leaves the backend
    // not ready and startListening refuses to feed the engine.
    m_ready = false;
    m_capture = m_libraries.loadCapture(m_folders.program);
    m_initLog += Micgate::libraryName() + QStringLiteral(": ") +
                 (m_capture ? QStringLiteral("OK") : QStringLiteral("FAILED")) + QStringLiteral("\n");
    if (!m_capture)
        return false;
    m_engine = m_libraries.loadEngine();
    m_initLog += QStringLiteral("hearkit: ") + (m_engine ? QStringLiteral("OK") : QStringLiteral("FAILED")) +
                 QStringLiteral("\n");
    if (!m_engine)
        return false;
    const std::optional<std::pair<QString, QString>> files = resolveModelFiles();
    if (!files) {
        m_initLog += QStringLiteral("model/templates: NOT FOUND (exe dir / assets)\n");
        return false;
    }
    m_initLog += QStringLiteral("onnx: ") + QDir::toNativeSeparators(files->first) + QStringLiteral("\ntemplates: ") +
                 QDir::toNativeSeparators(files->second) + QStringLiteral("\n");
    // The order matters: the engine gets its model first, then the templates, then the threshold,
    // and m_ready is set only after these. On failure the engine's own error text goes to the log.
    if (!m_engine->init(files->first)) {
        m_initLog += QStringLiteral("kws_init FAILED: ") + m_engine->lastError().value_or(QStringLiteral("null")) +
                     QStringLiteral("\n");
        return false;
    }
    if (!m_engine->loadTemplates(files->second)) {
        m_initLog += QStringLiteral("kws_load_templates FAILED: ") +
                     m_engine->lastError().value_or(QStringLiteral("null")) + QStringLiteral("\n");
        return false;
    }
    m_engine->setThreshold();
    m_ready = true;
    m_initLog += QStringLiteral("SUCCESS (threshold=") + QString::number(kThreshold) + QStringLiteral(")\n");
    return true;
}

std::optional<std::pair<QString, QString>> KwsBackend::resolveModelFiles()
{
    const QDir program(m_folders.program);
    const QString model = QString::fromLatin1(kModelName);
    const QString templates = QString::fromLatin1(kTemplatesName);
    // Files beside the program are used only as a pair. If one is missing, both come from the
    // support folder, so a model is not mixed with templates from the other place.
    if (QFileInfo::exists(program.filePath(model)) && QFileInfo::exists(program.filePath(templates)))
        return std::make_pair(program.filePath(model), program.filePath(templates));

    const QString target = QDir(m_folders.support).filePath(QStringLiteral("kws"));
    if (!QDir().mkpath(target)) {
        m_initLog += QStringLiteral("asset copy failed: cannot create ") + QDir::toNativeSeparators(target) +
                     QStringLiteral("\n");
        return std::nullopt;
    }
    for (const QString &name : {model, templates}) {
        const QString copy = QDir(target).filePath(name);
        // An existing copy is kept as it is, so the assets are read only for a file that is not
        // there yet.
        if (QFileInfo::exists(copy))
            continue;
        QFile asset(QDir(m_folders.assets).filePath(name));
        if (!asset.open(QIODevice::ReadOnly)) {
            m_initLog += QStringLiteral("asset copy failed: ") + asset.fileName() + QStringLiteral(": ") +
                         asset.errorString() + QStringLiteral("\n");
            return std::nullopt;
        }
        if (const Status<QString> written = writeWhole(copy, asset.readAll()); !written.ok()) {
            m_initLog += QStringLiteral("asset copy failed: ") + written.error() + QStringLiteral("\n");
            return std::nullopt;
        }
    }
    return std::make_pair(QDir(target).filePath(model), QDir(target).filePath(templates));
}

Status<QString> KwsBackend::startListening(OnResult onResult, OnLevel onLevel)
{
    // An engine that failed to start is never fed, even though both libraries loaded.
    if (!m_engine || !m_capture || !m_ready)
        return std::monostate();
    // The reset and both callbacks come before the stream starts, because chunks may arrive as
    // soon as it does.
    m_engine->reset();
    m_onResult = std::move(onResult);
    m_onLevel = std::move(onLevel);
    const Status<QString> started =
        m_capture->startStream(m_deviceId, m_captureFlags, [this](const QByteArray &chunk) { handleChunk(chunk); });
    // A failed start leaves m_listening false and passes the capture's error to the caller.
    m_listening = started.ok();
    return started;
}

void KwsBackend::handleChunk(const QByteArray &chunk)
{
    // The level is reported before the sample check, so a chunk too short for one sample still
    // reports the floor value of -2.
    if (m_onLevel)
        m_onLevel(computeLevel(chunk));
    // Two bytes make a sample and an odd last byte is dropped: 641 bytes give 320 samples.
    const int samples = int(chunk.size() / 2);
    if (samples == 0 || !m_engine)
        return;
    // The engine takes aligned 16-bit samples; the chunk's bytes need not be.
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(samples));
    std::memcpy(buffer.data(), chunk.constData(), std::size_t(samples) * 2);
    const int id = m_engine->push(buffer.data(), samples);
    // Negative means no keyword; 0 is a valid id and must pass.
    if (id < 0)
        return;
    palvoLog(kKwsBackendLogTag, QStringLiteral("fire command_id=") + QString::number(id));
    if (m_onResult)
        m_onResult(QStringLiteral("#kws:") + QString::number(id));
}

void KwsBackend::stopListening()
{
    m_listening = false;
    // The capture stops before the engine is reset, so that audio still coming in does not follow
    // the reset.
    if (m_capture)
        m_capture->stop();
    if (m_engine)
        m_engine->reset();
}

void KwsBackend::dispose()
{
    m_listening = false;
    m_ready = false;
    // The feeding side stops before the engine shuts down. Both pointers end up null, so a second
    // call, such as the destructor's after an explicit dispose, does nothing more.
    if (m_capture)
        m_capture->stop();
    if (m_engine)
        m_engine->shutdown();
    m_engine.reset();
    m_capture.reset();
}

// Maps the loudness of a chunk to a scale from -2 to 10. The root mean square is placed
// logarithmically between 50 and 10000: 50 gives -2, about 707 lies halfway and gives 4, and 10000
// or more gives 10.
double KwsBackend::computeLevel(const QByteArray &chunk)
{
    const qsizetype count = chunk.size() / 2;
    if (count == 0)
        return -2;
    const auto *bytes = reinterpret_cast<const unsigned char *>(chunk.constData());
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Samples are put together from little-endian bytes, which needs no alignment and does not
        // depend on the machine's byte order. The bytes 00 80 form 0x8000, read as -32768.
        const auto sample = double(std::int16_t(std::uint16_t(bytes[2 * i]) | (std::uint16_t(bytes[2 * i + 1]) << 8)));
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / double(count));
    // Near silence returns the floor at once; values between 10 and 50 reach the same -2 through
    // the clamp.
    if (rms <= 10)
        return -2;
    const double low = std::log(50.0);
    const double high = std::log(10000.0);
    const double level = (std::log(std::clamp(rms, 50.0, 10000.0)) - low) / (high - low) * 12 - 2;
    return std::clamp(level, -2.0, 10.0);
}
