#include "voice_recognizer.h"

#include "core/log.h"
#include "features/settings/model/settings_repository.h"

#include <QPointer>

namespace {
constexpr char kVoiceRecognizerLogTag[] = "VoiceRecognizer";
} // namespace

VoiceRecognizer::VoiceRecognizer(AppDatabase &db, MicrophoneList &microphones, const VoiceLocaleConfig &config,
                                 QObject *parent)
    : QObject(parent), m_db(db), m_microphones(microphones), m_config(config)
{
    m_state.wakeWord = config.wakeWord;
}

QFuture<DbStatus> VoiceRecognizer::initialize()
{
    using Read = QFuture<DbResult<std::optional<QString>>>;
    // One worker runs the reads in order, so the last one done means all are.
    QList<Read> reads{m_db.getSetting(SettingKeys::voiceEnabled.name()),
                       m_db.getSetting(SettingKeys::voiceWakeRequired.name()),
                       m_db.getSetting(QStringLiteral("voice_device_id"))};
    Read last = reads.last();
    return last.then(this, [this, reads](const DbResult<std::optional<QString>> &) -> DbStatus {
        for (const Read &read : reads)
            if (!read.result().ok())
                return read.result().error();
        const std::optional<QString> device = reads[2].result().value();
        VoiceState next = m_state;
        next.enabled = flagFrom(reads[0].result().value(), SettingKeys::voiceEnabled);
        next.wakeWord = m_config.wakeWord;
        next.requireWake = flagFrom(reads[1].result().value(), SettingKeys::voiceWakeRequired);
        next.selectedDeviceId = device && !device->isEmpty() ? device : std::nullopt;
        setState(std::move(next));
        return std::monostate();
    });
}

void VoiceRecognizer::setState(VoiceState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed(m_state);
}

QFuture<bool> VoiceRecognizer::store(const QString &key, const QString &value)
{
    return m_db.setSetting(key, value).then([key](const DbStatus &status) {
        if (!status.ok())
            palvoLog(kVoiceRecognizerLogTag, QStringLiteral("write failed (") + key + QStringLiteral("): ") + status.error().message);
        return status.ok();
    });
}

QFuture<void> VoiceRecognizer::setEnabled(bool on)
{
    return store(SettingKeys::voiceEnabled.name(), on ? QStringLiteral("true") : QStringLiteral("false"))
        .then(this, [this, on](bool stored) {
            if (!stored)
                return;
            VoiceState next = m_state;
            next.enabled = on;
            if (!on) {
                next.listening = false;
                next.soundLevel = -2;
            }
            setState(std::move(next));
        });
}

QFuture<void> VoiceRecognizer::selectDevice(const std::optional<QString> &id)
{
    return store(QStringLiteral("voice_device_id"), id.value_or(QString())).then(this, [this, id](bool stored) {
        if (!stored)
            return;
        VoiceState next = m_state;
        next.selectedDeviceId = id;
        setState(std::move(next));
    });
}

QFuture<void> VoiceRecognizer::loadDevices()
{
    return m_microphones.inputDevices()
        .then(this,
              [this](const QList<AudioDeviceInfo> &devices) {
                  VoiceState next = m_state;
                  next.inputDevices = devices;
                  setState(std::move(next));
              })
        .onCanceled(this, [this] {
            VoiceState next = m_state;
            next.inputDevices.clear();
            setState(std::move(next));
        });
}

QString VoiceRecognizer::getInitLog() const { return QStringLiteral("(initialize 未実行)"); }

void VoiceRecognizer::updateWakeWord(const QString &word, bool required)
{
    VoiceState next = m_state;
    next.wakeWord = word;
    next.requireWake = required;
    setState(std::move(next));
}
