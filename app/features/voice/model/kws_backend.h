#pragma once

#include "hearkit_binding.h"
#include "micgate.h"

#include "core/result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Clock;

// Where the backend finds its libraries and model files.
struct KwsFolders
{
    QString program;                               // the running program's folder
    QString support;                               // per-user application data; copies go to "kws" in it
    QString assets = QStringLiteral(":/assets/kws"); // the copies' source
};

// Loads the two native libraries; tests hand in engines and captures of their own.
class KwsLibraries
{
public:
    virtual ~KwsLibraries() = default;
    virtual std::unique_ptr<AudioCapture> loadCapture(const QString &programFolder) = 0;
    virtual std::unique_ptr<KeywordEngine> loadEngine() = 0;
};

// `micgate` beside the program, polled on `clock`, and `hearkit` by bare name.
class NativeKwsLibraries final : public KwsLibraries
{
public:
    explicit NativeKwsLibraries(Clock &clock) : m_clock(clock) {}
    std::unique_ptr<AudioCapture> loadCapture(const QString &programFolder) override;
    std::unique_ptr<KeywordEngine> loadEngine() override;

private:
    Clock &m_clock;
};

// Joins capture and keyword engine into one listening service: loads both, finds
// the model files, feeds every captured chunk to the engine and reports a level
// per chunk and "#kws:<id>" per keyword. Keeps a start-up report. UI thread.
class KwsBackend
{
public:
    using OnResult = std::function<void(const QString &text)>;
    using OnLevel = std::function<void(double level)>;

    static constexpr double kThreshold = 0.75;
    static constexpr const char *kModelName = "kws_ja.onnx";
    static constexpr const char *kTemplatesName = "templates_ja.bin";

    KwsBackend(KwsLibraries &libraries, KwsFolders folders);
    ~KwsBackend();

    // Loads libraries and model files and starts the engine; true when ready.
    // Rewrites the report.
    bool initialize();
    // Starts capture and feeding; does nothing unless initialize succeeded. The
    // capture library's error when it refuses to start.
    Status<QString> startListening(OnResult onResult, OnLevel onLevel);
    void stopListening();
    // Ends capture and shuts the engine down.
    void dispose();

    QString initLog() const { return m_initLog; }
    void setDeviceId(const std::optional<QString> &id) { m_deviceId = id; }
    std::optional<QString> deviceId() const { return m_deviceId; }
    void setCaptureFlags(int flags) { m_captureFlags = flags; }
    int captureFlags() const { return m_captureFlags; }
    bool listening() const { return m_listening; }

    // -2 (silence) to 10 (loud), logarithmic in the chunk's rms between 50 and 10000.
    static double computeLevel(const QByteArray &chunk);
    // Model and templates beside the program, else copies of the assets under
    // support/kws (made once, never replaced); none (and reported) on failure.
    std::optional<std::pair<QString, QString>> resolveModelFiles();

    // One captured chunk: level, then the engine, then a result.
    void handleChunk(const QByteArray &chunk);

private:
    KwsLibraries &m_libraries;
    KwsFolders m_folders;
    std::unique_ptr<KeywordEngine> m_engine;
    std::unique_ptr<AudioCapture> m_capture;
    std::optional<QString> m_deviceId;
    int m_captureFlags = 0;
    QString m_initLog = QStringLiteral("(initialize 未実行)");
    bool m_ready = false; // the last initialize succeeded
    bool m_listening = false;
    OnResult m_onResult;
    OnLevel m_onLevel;
};
