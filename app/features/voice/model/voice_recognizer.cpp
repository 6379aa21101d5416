/*
 * Turns keyword results from a listening backend into recognized commands and an observable state.
 * Settings are read from the database first; when voice control is enabled the backend is
 * initialized, and once ready it starts listening. Each result passes a wake-word gate before a
 * command is signalled, and a refused start is retried later on the clock. Methods change the
 * state by copying it, editing the copy and passing it to setState, which emits only on a real
 * difference.
 */
#include "voice_recognizer.h"

#include "core/log.h"
#include "core/platform/platform.h"
#include "features/settings/model/settings_repository.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

constexpr char kVoiceRecognizerLogTag[] = "VoiceRecognizer";
constexpr char kKwsTag[] = "KWS";

// Despite the key's name, this value is how long a wake word stays in force. It is held within 1
// to 15 seconds: 0 becomes 1 and 40 becomes 15.
int armedSecondsFrom(const std::optional<QString> &stored)
{
    return std::clamp(SettingKeys::voiceDuckSeconds.read(stored), 1, 15);
}

} // namespace

KwsFolders defaultKwsFolders()
{
    KwsFolders folders;
    folders.program = QCoreApplication::applicationDirPath();
    // The support folder stays empty when no platform is installed.
    folders.support = Platform::isInstalled() ? Platform::folders().applicationSupport() : QString();
    return folders;
}

// Creates the backend but does not start it; that waits for initialize(). An empty factory leaves
// m_backend null, so each use has to check it.
VoiceRecognizer::VoiceRecognizer(AppDatabase &db, MicrophoneList &microphones, const VoiceLocaleConfig &config,
                                 BackendFactory makeBackend, Clock *clock, QObject *parent)
    : QObject(parent), m_db(db), m_microphones(microphones), m_config(config), m_makeBackend(std::move(makeBackend)),
      m_clock(clock ? *clock : QtClock::process())
{
    if (m_makeBackend)
        m_backend = m_makeBackend();
    m_state.wakeWord = config.wakeWord;
}

VoiceRecognizer::~VoiceRecognizer()
{
    // The pending retry goes first so that it cannot start a backend being disposed. The backend's
    // callbacks capture `this`, so it must be shut down before the members go.
    m_restart.reset();
    if (m_backend)
        m_backend->dispose();
}

QFuture<DbStatus> VoiceRecognizer::initialize()
{
    using Read = QFuture<DbResult<std::optional<QString>>>;
    // One worker runs the reads in order, so the last one done means all are.
    QList<Read> reads{m_db.getSetting(SettingKeys::voiceEnabled.name()),
                       m_db.getSetting(SettingKeys::voiceWakeRequired.name()),
                       m_db.getSetting(SettingKeys::voiceDeviceId.name()),
                       m_db.getSetting(SettingKeys::voiceCommunicationsMode.name()),
                       m_db.getSetting(SettingKeys::voiceEchoCancellation.name()),
                       m_db.getSetting(SettingKeys::voiceDuckSeconds.name())};
    Read last = reads.last();
    // Passing `this` as context runs the continuation on this object's thread and drops it if the
    // object is destroyed first. `reads` is captured by value to keep the earlier results
    // available.
    return last.then(this, [this, reads](const DbResult<std::optional<QString>> &) -> DbStatus {
        // A single failed read returns before anything is applied, leaving state and backend as
        // they were.
        for (const Read &read : reads)
            if (!read.result().ok())
                return read.result().error();
        // `i` is the position in `reads` above: 0 enabled, 1 wake required, 2 device, 3
        // communications mode, 4 echo cancellation, 5 seconds. Reordering that list means changing
        // these numbers.
        const auto value = [&reads](int i) { return reads[i].result().value(); };
        const bool communications = SettingKeys::voiceCommunicationsMode.read(value(3));
        const bool echoCancellation = SettingKeys::voiceEchoCancellation.read(value(4));
        m_wakeArmedSeconds = armedSecondsFrom(value(5));
        const std::optional<QString> device = value(2);
        const bool hasDevice = device && !device->isEmpty();
        if (m_backend) {
            // Two independent bits: echo cancellation adds 2 and communications mode 1, so both
            // give 3. They are set before initBackend() below, which may start capture at once.
            m_backend->setCaptureFlags((echoCancellation ? 2 : 0) + (communications ? 1 : 0));
            if (hasDevice)
                m_backend->setDeviceId(device);
        }
        VoiceState next = m_state;
        next.enabled = SettingKeys::voiceEnabled.read(value(0));
        next.wakeWord = m_config.wakeWord;
        next.requireWake = SettingKeys::voiceWakeRequired.read(value(1));
        next.selectedDeviceId = hasDevice ? device : std::nullopt;
        setState(std::move(next));
        // Has to follow setState, since startListening() checks m_state.enabled.
        if (m_state.enabled)
            initBackend();
        return std::monostate();
    });
}

// A failed read counts as a missing setting. A wake window already open keeps its deadline; the
// new length applies from the next wake word.
QFuture<void> VoiceRecognizer::reapplyWakeArmedSecondsFromSettings()
{
    return m_db.getSetting(SettingKeys::voiceDuckSeconds.name()).then(this, [this](const DbResult<std::optional<QString>> &read) {
        m_wakeArmedSeconds = armedSecondsFrom(read.ok() ? read.value() : std::optional<QString>());
    });
}

// Publishes `available` before calling startListening(), which tests it. After a failure it stays
// false, so the next setEnabled(true) comes back here and tries again.
void VoiceRecognizer::initBackend()
{
    const bool ok = m_backend && m_backend->initialize();
    VoiceState next = m_state;
    next.available = ok;
    next.modelStatus = ok ? ModelStatus::ready : ModelStatus::notNeeded;
    setState(std::move(next));
    if (ok)
        startListening();
}

void VoiceRecognizer::startListening()
{
    if (!m_state.available || !m_state.enabled || !m_backend)
        return;
    VoiceState next = m_state;
    next.listening = true;
    next.lastError.reset();
    // Stays false until the first level callback shows that chunks really arrive.
    next.receivingAudio = false;
    setState(std::move(next));
    const Status<QString> started = m_backend->startListening(
        [this](const QString &text) { handleKwsResult(text); },
        [this](double level) {
            // Copies the state as it is now, not as it was at the start, so later changes are not
            // overwritten by a level update.
            VoiceState heard = m_state;
            heard.soundLevel = level;
            heard.receivingAudio = true;
            setState(std::move(heard));
        });
    if (started.ok())
        return;
    // Undoes the `listening` set before the attempt, keeps the error for display and leaves the
    // retry to the clock.
    VoiceState failed = m_state;
    failed.lastError = started.error();
    failed.listening = false;
    setState(std::move(failed));
    scheduleRestart();
}

void VoiceRecognizer::scheduleRestart()
{
    // One retry at a time: while a timer is pending, further failures do not add another.
    if (m_restart)
        return;
    m_restart = m_clock.singleShot(usFromMs(kRestartDelayMs), [this] {
        auto done = std::move(m_restart); // a failed start may schedule the next one

        // Checked again because voice control may have changed during the delay.
        if (m_state.enabled && m_state.available)
            startListening();
    });
}

// The deadline itself is already too late: a window ending at 14,000,000 us is closed when the
// clock reads exactly that.
bool VoiceRecognizer::wakeArmed() const { return m_wakeArmedUntilUs && m_clock.nowUs() < *m_wakeArmedUntilUs; }

void VoiceRecognizer::handleKwsResult(const QString &text)
{
    bool ok = false;
    // Skips the five characters of "#kws:", so "#kws:7" gives 7, the id of clearAb. Text with no
    // whole number after the prefix is ignored.
    const int id = text.mid(5).toInt(&ok);
    if (!ok)
        return;
    const qint64 now = m_clock.nowUs();
    if (id == kWakeWordId) {
        // With 4 seconds and a wake word at 10,000,000 us the window ends at 14,000,000. Another
        // wake word restarts the window from its own time and does not add to it.
        m_wakeArmedUntilUs = now + qint64(m_wakeArmedSeconds) * 1'000'000;
        VoiceState next = m_state;
        next.lastRawText = QStringLiteral("(wake)");
        setState(std::move(next));
        Q_EMIT wakeDetected(now);
        return;
    }
    const std::optional<VoiceCommand> command = voiceCommandFromId(id);
    if (!command)
        return;
    VoiceState next = m_state;
    if (!m_state.requireWake || wakeArmed()) {
        // One wake word admits one command; the next needs a new wake word when requireWake is on.
        m_wakeArmedUntilUs.reset();
        next.lastRawText = nameOf(*command);
        next.lastMatchedCommand = command;
        setState(std::move(next));
        Q_EMIT commandRecognized(*command);
        return;
    }
    // Only the raw text shows the ignored command; lastMatchedCommand keeps the last one that was
    // accepted.
    next.lastRawText = nameOf(*command) + QStringLiteral(" (要ウェイク)");
    setState(std::move(next));
    palvoLog(kKwsTag, QStringLiteral("VoiceCommand.") + nameOf(*command) + QStringLiteral(" ignored (needs wake)"));
}

// The comparison keeps repeated equal states from signalling, which matters because a level
// arrives with each chunk. The new state is in place before the signal, so slots that read it see
// the current one.
void VoiceRecognizer::setState(VoiceState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed(m_state);
}

QFuture<bool> VoiceRecognizer::store(const QString &key, const QString &value)
{
    // Captures only a copy of the key and not `this`, so a failed write is logged without relying
    // on the recognizer still existing.
    return m_db.setSetting(key, value).then([key](const DbStatus &status) {
        if (!status.ok())
            palvoLog(kVoiceRecognizerLogTag, QStringLiteral("write failed (") + key + QStringLiteral("): ") + status.error().message);
        return status.ok();
    });
}

// The setting is written first, and state and backend follow only if that succeeded, so a failed
// write leaves both as they were.
QFuture<void> VoiceRecognizer::setEnabled(bool on)
{
    return store(SettingKeys::voiceEnabled.name(), SettingKeys::voiceEnabled.text(on))
        .then(this, [this, on](bool stored) {
            if (!stored)
                return;
            VoiceState next = m_state;
            next.enabled = on;
            setState(std::move(next));
            if (!on) {
                // A retry left over from a refused start is no longer wanted once voice control is
                // off.
                m_restart.reset();
                if (m_backend)
                    m_backend->stopListening();
                VoiceState off = m_state;
                off.listening = false;
                // -2 is the level KwsBackend::computeLevel gives for silence, so a meter does not
                // stay at the last loudness.
                off.soundLevel = -2;
                setState(std::move(off));
            } else if (!m_state.available) {
                initBackend();
            } else {
                startListening();
            }
        });
}

QFuture<void> VoiceRecognizer::selectDevice(const std::optional<QString> &id)
{
    const std::optional<QString> device = id && !id->isEmpty() ? id : std::nullopt;
    // No device is stored as empty text, which initialize() reads back as no device.
    return store(SettingKeys::voiceDeviceId.name(), id.value_or(QString())).then(this, [this, id, device](bool stored) {
        if (!stored)
            return;
        if (m_backend)
            m_backend->setDeviceId(device);
        VoiceState next = m_state;
        next.selectedDeviceId = id;
        setState(std::move(next));
        if (!m_state.enabled || !m_state.available)
            return;
        // setDeviceId only records the choice, so running capture has to be stopped and started
        // again to move to the new device.
        if (m_state.listening && m_backend)
            m_backend->stopListening();
        VoiceState restart = m_state;
        restart.listening = false;
        restart.soundLevel = -2;
        setState(std::move(restart));
        startListening();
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
            // A cancelled query empties the list, so devices from an earlier query are not shown
            // as current.
            VoiceState next = m_state;
            next.inputDevices.clear();
            setState(std::move(next));
        });
}

// Without a backend this gives the same text a new KwsBackend holds before its first initialize.
QString VoiceRecognizer::getInitLog() const
{
    return m_backend ? m_backend->initLog() : QStringLiteral("(initialize 未実行)");
}

// Changes the state in memory only and stores nothing; the gate in handleKwsResult uses the new
// requirement from the next result on.
void VoiceRecognizer::updateWakeWord(const QString &word, bool required)
{
    VoiceState next = m_state;
    next.wakeWord = word;
    next.requireWake = required;
    setState(std::move(next));
}

// Replaces the backend and goes back to an idle state. The old backend is disposed before the new
// one is made, and neither a pending retry nor an open wake window carries over. The new backend
// is not started here: initialize() must run again to read the settings and begin listening.
void VoiceRecognizer::switchLocale(const VoiceLocaleConfig &config)
{
    m_restart.reset();
    m_wakeArmedUntilUs.reset();
    if (m_backend)
        m_backend->dispose();
    m_backend = m_makeBackend ? m_makeBackend() : nullptr;
    m_config = config;
    // Holds until initialize() or reapplyWakeArmedSecondsFromSettings() reads the stored value.
    m_wakeArmedSeconds = 4;
    VoiceState idle;
    idle.wakeWord = config.wakeWord;
    setState(std::move(idle));
}
