/*
 * Checks the voice settings widgets against a real account database, with the microphone list and
 * the recognizer replaced by fakes. Each test makes a World, which sets up the services, lets the
 * test write rows, waits for the settings to be read and then builds the sections on request. From
 * there a test presses a widget or publishes a recognizer state, and compares what the widget
 * shows, what the recognizer or provider holds and what the database stores. Presses are answered
 * asynchronously where a write is involved, so those checks retry while the event loop runs. Rows
 * the widgets should find at their start have to be written before build().
 */
#include "features/voice/view/voice_sections.h"

#include "../../../shell/app_test_support.h"
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/i18n/l10n.h"
#include "shell/routes/settings_route.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/micgate.h"
#include "features/voice/model/voice_recognizer.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The platform's microphones as a test sets them; `hold` keeps the answer back
// until release().
class FakeMicrophones final : public MicrophoneList
{
public:
    // Read when the answer is given: at the call if it is not held, at release() if it is. A test
    // can therefore still fill it after World is made, as long as the first load has not run.
    QList<AudioDeviceInfo> devices;
    // Looked at on each call, so setting it after the first load holds back only the later ones.
    bool hold = false;
    int calls = 0;

    QFuture<QList<AudioDeviceInfo>> inputDevices() override
    {
        // Counted before the hold is looked at, so a held request counts as well.
        ++calls;
        if (!hold)
            return QtFuture::makeReadyFuture(devices);
        // One answer can be held at a time. A second held call would replace the promise, and
        // destroying an unfinished QPromise cancels the future its caller got.
        m_pending.emplace();
        m_pending->start();
        return m_pending->future();
    }
    // Answers the held call with the devices as they are now, not as they were when it was made.
    // Needs a held call, since the optional is read without a check.
    void release()
    {
        m_pending->addResult(devices);
        m_pending->finish();
        // Comes after finish(), because a promise destroyed before it finishes cancels its future
        // instead of answering.
        m_pending.reset();
    }

private:
    // Has a value only from a held inputDevices() until release().
    std::optional<QPromise<QList<AudioDeviceInfo>>> m_pending;
};

// The recognizer with the keyword backend's part played by the test: its
// availability, listening, errors and start-up report.
class FakeRecognizer final : public VoiceRecognizer
{
public:
    using VoiceRecognizer::VoiceRecognizer;
    // The diagnostic test expects this text under the first heading of the log.
    QString initLog = QStringLiteral("kws ready");
    QString getInitLog() const override { return initLog; }
    // Edits a copy of the current state and passes the whole of it to setState(), so fields the
    // caller leaves alone keep their values.
    void publish(const std::function<void(VoiceState &)> &edit)
    {
        VoiceState next = state();
        edit(next);
        setState(next);
    }
};

// Splits each "id|label" row at its first bar; later bars stay in the label. "usb-1|USB Mic" gives
// the id usb-1 and the label USB Mic, while "hw:2|" gives the id hw:2 and an empty label.
QList<AudioDeviceInfo> devicesFrom(const QStringList &rows)
{
    QList<AudioDeviceInfo> out;
    for (const QString &row : rows)
        out.append({row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1)});
    return out;
}

// Keeps the order of the rows, so comparing the result with a list checks their order too.
QStringList texts(const QList<QRadioButton *> &rows)
{
    QStringList out;
    for (const QRadioButton *row : rows)
        out << row->text();
    return out;
}

// One account's real database file, the interface in `uiTag`, and the voice
// sections built from the scope's services.
struct World
{
    // Declared first so that it is destroyed last: the window's localizations were given a pointer
    // to a service that this scope owns.
    Scope scope;
    QWidget window;
    // Plays the folder the program lies in. It starts empty, which is the case of the missing
    // library.
    QTemporaryDir programDir;
    // This pointer and the next do not own anything; the scope does. They are null until the
    // scope's factories run, which the constructor makes happen.
    FakeMicrophones *mics = nullptr;
    FakeRecognizer *recognizer = nullptr;

    // beforeRead gets the open database before this constructor first asks for the settings, so
    // what it writes is there to be read. The recognizer already exists by then and learns of
    // stored values only through a later initialize().
    explicit World(const QString &uiTag, const std::function<void(AppDatabase &)> &beforeRead = {})
    {
        // Each World gets a user id of its own, such as voice-sections-1 and then
        // voice-sections-2, so rows stored by one test do not show up in the next.
        static int n = 0;
        PalvoAccountDb::currentUid = QStringLiteral("voice-sections-%1").arg(++n);
        installAppServices(scope);
        // The overrides are in place before the first get(), so that no service is built from the
        // ordinary factories first.
        scope.override(appLocaleStoreProvider,
                       [uiTag](Scope &) { return std::make_unique<MemoryAppLocaleStore>(uiTag); });
        scope.override(microphoneListProvider, [this](Scope &) {
            auto made = std::make_unique<FakeMicrophones>();
            // Taken before the unique_ptr is returned. Moving that pointer does not move the
            // object, so the address stays good for as long as the scope keeps the service.
            mics = made.get();
            return made;
        });
        scope.override(voiceRecognizerProvider, [this](Scope &s) {
            // Asking for the microphone list here runs its factory too, so building the recognizer
            // also sets mics. The speech configuration starts as Japanese whatever the interface
            // language is.
            auto made = std::make_unique<FakeRecognizer>(s.get(appDatabaseProvider), s.get(microphoneListProvider),
                                                         voiceLocaleConfigFor(SpeechLocale::ja));
            recognizer = made.get();
            return made;
        });
        // The stored interface language has to be in force before the localizations are installed
        // and the widgets take their texts.
        await(scope.get(appLocaleProvider).restore());
        installLocalizations(&window, &scope.get(appLocaleProvider));
        // The result is dropped on purpose: the call is there to run the factories, so that tests
        // can use mics and recognizer before build().
        scope.get(voiceRecognizerProvider);
        if (beforeRead)
            beforeRead(db());
        // The settings arrive asynchronously, and the wait runs the event loop for up to 10
        // seconds. Sections built afterwards can start from stored values.
        if (!QTest::qWaitFor([this] { return scope.get(allSettingsProvider).hasValue(); }, 10000))
            qWarning("no settings came");
        window.resize(800, 1600);
        // isVisible() is true for a child only if its ancestors are shown as well, so the
        // visibility checks depend on this.
        window.show();
    }
    ~World()
    {
        // The sections and pages refer to services in the scope, so they go before the database is
        // closed and the scope is destroyed. Only direct children are listed: each deletes its own
        // children, and listing those too would delete them twice.
        qDeleteAll(window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
        await(db().close());
    }
    AppDatabase &db() { return scope.get(appDatabaseProvider); }
    QString stored(const QString &key) { return await(db().getSetting(key)).value().value_or("<none>"); }
    // Where the diagnostic looks for its library: the file name comes from Micgate, the folder is
    // the one build() hands over.
    QString programPath() const { return programDir.filePath(Micgate::libraryName()); }
    VoiceSections *build()
    {
        // The window is the parent and so the owner; the destructor above relies on that to delete
        // the sections in time.
        auto *sections = new VoiceSections(
            {scope.get(allSettingsProvider), scope.get(settingsRepositoryProvider),
             scope.get(voiceFeedbackOverlayEnabledProvider), scope.get(voiceCommandTipsEnabledProvider),
             scope.get(voiceLocaleProvider), scope.get(resolvedLocaleProvider), *recognizer, programDir.path()},
            &window);
        // A child added to a window that is already shown stays hidden until it is shown itself.
        sections->show();
        return sections;
    }
};

} // namespace

class TstVoiceSections : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Runs once before the tests. The directory belongs to the test object, so it lasts for all of
    // them.
    void initTestCase() { installTestPlatform(m_dir.path()); }

    // A stored word goes to the recognizer whatever the languages are. Without one, the word is
    // パルボ only if interface and speech are both Japanese, and Palvo otherwise. The word shown in
    // the row follows the speech language alone, so the two can differ: an English interface with
    // Japanese speech hands over Palvo and shows パルボ.
    void requireWakeSwitchTakesTheStoredWord_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("storedWord"); // "<none>": no row
        QTest::addColumn<int>("voiceLocale");
        QTest::addColumn<QString>("word");      // handed to the recognizer
        QTest::addColumn<QString>("shownWord"); // in the wake-word row
        // The enum travels through the table as an int and is cast back in the test.
        const int ja = int(SpeechLocale::ja), enUs = int(SpeechLocale::enUs);
        QTest::newRow("stored, English speech") << "ja" << "ぴかぴか" << enUs << "ぴかぴか" << "Palvo";
        QTest::newRow("stored, English interface") << "en" << "ぴかぴか" << ja << "ぴかぴか" << "パルボ";
        QTest::newRow("none, Japanese") << "ja" << "<none>" << ja << "パルボ" << "パルボ";
        QTest::newRow("none, English speech") << "ja" << "<none>" << enUs << "Palvo" << "Palvo";
        QTest::newRow("none, English interface") << "en" << "<none>" << ja << "Palvo" << "パルボ";
        QTest::newRow("none, Korean interface") << "ko" << "<none>" << ja << "Palvo" << "パルボ";
    }
    void requireWakeSwitchTakesTheStoredWord()
    {
        QFETCH(QString, ui);
        QFETCH(QString, storedWord);
        QFETCH(int, voiceLocale);
        QFETCH(QString, word);
        QFETCH(QString, shownWord);
        World w(ui, [&](AppDatabase &db) {
            if (storedWord == "<none>")
                QVERIFY(await(db.customStatement("DELETE FROM app_settings WHERE key = 'voice_wake_word'", {})).ok());
            else
                QVERIFY(await(db.setSetting("voice_wake_word", storedWord)).ok());
        });
        // Set before build(), so the wake-word row is made with this language.
        w.scope.get(voiceLocaleProvider).set(SpeechLocale(voiceLocale));
        VoiceSections *s = w.build();
        QCOMPARE(s->wakeWordText()->text(), l10n(&w.window).se3(shownWord));

        QVERIFY(s->requireWakeSwitch()->isChecked());
        s->requireWakeSwitch()->click();
        // The press is answered asynchronously, so the state is waited for. The plain comparisons
        // after it expect the word and the stored row to be there by the time the state changes.
        QTRY_COMPARE(w.recognizer->state().requireWake, false);
        QCOMPARE(w.recognizer->state().wakeWord, word);
        QCOMPARE(w.stored("voice_wake_required"), QStringLiteral("false"));
        // The box has to settle before the next press, because click() toggles whatever it shows
        // at that moment.
        QTRY_VERIFY(!s->requireWakeSwitch()->isChecked());
        s->requireWakeSwitch()->click();
        QTRY_COMPARE(w.recognizer->state().requireWake, true);
        QCOMPARE(w.stored("voice_wake_required"), QStringLiteral("true"));
    }

    // `which` picks the switch and its mirror, `key` is the database row behind them, and
    // `initially` is what a new account shows.
    void switchesStoreThenDriveTheirMirror_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::newRow("voice control") << "enabled" << "voice_enabled" << false;
        QTest::newRow("response mark") << "feedback" << "voice_feedback_overlay_enabled" << true;
        QTest::newRow("voice hints") << "tips" << "voice_command_tips_enabled" << true;
    }
    void switchesStoreThenDriveTheirMirror()
    {
        QFETCH(QString, which);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        World w("ja");
        VoiceSections *s = w.build();
        QCheckBox *box = which == "enabled" ? s->enabledSwitch() : which == "feedback" ? s->feedbackSwitch()
                                                                                        : s->tipsSwitch();
        // The value a switch is meant to drive: the recognizer's state for voice control, a
        // provider's value for the other two.
        const auto mirror = [&] {
            if (which == "enabled")
                return w.recognizer->state().enabled;
            return (which == "feedback" ? w.scope.get(voiceFeedbackOverlayEnabledProvider)
                                        : w.scope.get(voiceCommandTipsEnabledProvider))
                .value();
        };
        QCOMPARE(box->isChecked(), initially);
        QCOMPARE(mirror(), initially);
        // Goes away from the first value and back, so both directions are checked. Voice control
        // starts off and is switched on, then off.
        for (bool want : {!initially, initially}) {
            box->click();
            QTRY_COMPARE(mirror(), want);
            QCOMPARE(w.stored(key), want ? QStringLiteral("true") : QStringLiteral("false"));
            // Waited for, since the next round's click() toggles from what the box shows.
            QTRY_COMPARE(box->isChecked(), want);
        }
    }

    void choosingASpeechLanguage()
    {
        World w("en");
        VoiceSections *s = w.build();
        // Each language is named in its own script with its own wake word, while the label between
        // them follows the English interface.
        QCOMPARE(texts(s->languageRows()),
                 QStringList({"日本語\nWake word: パルボ", "English\nWake word: Palvo"}));
        QVERIFY(s->languageRows()[0]->isChecked());
        s->languageRows()[1]->click();
        QTRY_COMPARE(w.scope.get(voiceLocaleProvider).value(), SpeechLocale::enUs);
        QCOMPARE(w.stored("voice_locale"), QStringLiteral("enUs"));
        QVERIFY(s->languageRows()[1]->isChecked());
        // The wake-word line follows the speech language just chosen, with the interface language
        // unchanged.
        QCOMPARE(s->wakeWordText()->text(), l10n(&w.window).se3("Palvo"));
    }

    // The status text follows `available` alone. A capture error with the engine available leaves
    // it at available and shows the error beside it, and switching voice on does not make a failed
    // start look available.
    void engineStatus_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::addColumn<QString>("status");
        QTest::newRow("voice off") << false << false << false << "" << "Speech recognition: unavailable";
        QTest::newRow("listening") << true << true << true << "" << "Vosk offline Japanese recognition: available";
        QTest::newRow("capture failed")
            << true << true << false << "capture refused" << "Vosk offline Japanese recognition: available";
        QTest::newRow("start failed") << true << false << false << "no model" << "Speech recognition: unavailable";
    }
    void engineStatus()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, available);
        QFETCH(bool, listening);
        QFETCH(QString, error);
        QFETCH(QString, status);
        World w("en");
        // One device gives two rows, because the system default comes first.
        w.mics->devices = devicesFrom({"usb-1|USB Mic"});
        VoiceModelSection *m = w.build()->modelSection();
        // Published after the section is built, and compared below without waiting: the section
        // has to follow a state change within the same call.
        w.recognizer->publish([&](VoiceState &s) {
            s.enabled = enabled;
            s.available = available;
            s.listening = listening;
            // No error is an empty optional, not an empty text.
            s.lastError = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
        });
        QCOMPARE(m->statusText()->text(), status);
        QCOMPARE(m->listeningText()->isVisible(), listening);
        QCOMPARE(m->errorText()->isVisible(), !error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(m->errorText()->text(), l10n(&w.window).errorDetail(error));
        // The microphones are listed whether or not voice control is on.
        QTRY_COMPARE(m->deviceRows().size(), 2);
    }

    // The first three rows stop at loading the library and give the reason with its path. The last
    // two reach the probe, whose part names the device. The part for the start log is left out
    // when that log is empty.
    void diagnostic_data()
    {
        QTest::addColumn<QString>("library"); // put beside the program: "", "garbage" or a built file
        QTest::addColumn<QString>("startLog");
        QTest::addColumn<QString>("device"); // empty: the default device
        QTest::addColumn<QString>("expected"); // {path}: the library's path; {any}: the loader's own words
        QTest::newRow("missing") << "" << "" << "" << "[DLL not found] The file is missing\nPath: {path}";
        QTest::newRow("not a library") << "garbage" << "" << "" << "[DLL failed to load] {any}\nPath: {path}";
        QTest::newRow("missing export") << MICGATE_STUB_NO_PROBE << "" << ""
                                        << "[DLL failed to load] missing export: wasapi_probe\nPath: {path}";
        QTest::newRow("default device, no start log")
            << MICGATE_STUB << "" << ""
            << "--- VoskRealBackend.initialize ---\nkws ready\n--- wasapi_probe ---\nprobe:default";
        QTest::newRow("chosen device, start log")
            << MICGATE_STUB << "capture opened" << "usb-7"
            << "--- VoskRealBackend.initialize ---\nkws ready\n--- wasapi_start log ---\ncapture opened\n"
               "--- wasapi_probe ---\nprobe:usb-7";
    }
    void diagnostic()
    {
        QFETCH(QString, library);
        QFETCH(QString, startLog);
        QFETCH(QString, device);
        QFETCH(QString, expected);
        World w("en");
        if (library == "garbage") {
            // The file is closed at the end of this block, which writes its content out before the
            // button is pressed.
            QFile file(w.programPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a shared library");
        } else if (!library.isEmpty()) {
            QVERIFY(QFile::copy(library, w.programPath()));
        }
        // Set in each row, even to an empty text, because the environment belongs to the process
        // and would carry one row's log into the next.
        qputenv("PALVO_MICGATE_STUB_DIAG", startLog.toUtf8());
        // Awaited, so the choice is made before the section is built and the probe runs.
        if (!device.isEmpty())
            await(w.recognizer->selectDevice(device));
        VoiceModelSection *m = w.build()->modelSection();
        // Empty until the button is pressed. The check right after the press does not wait, so the
        // log has to be made within the click.
        QVERIFY(!m->diagLog());
        m->diagButton()->click();
        QVERIFY(m->diagLog());
        const QString text = *m->diagLog();
        expected.replace("{path}", QDir::toNativeSeparators(w.programPath()));
        const qsizetype any = expected.indexOf("{any}");
        if (any < 0) {
            QCOMPARE(text, expected);
        } else {
            // The 5 is the length of "{any}". The text has to be longer than both ends together,
            // so the loader must have said something and the two ends cannot overlap in a shorter
            // text.
            const QString before = expected.left(any), after = expected.mid(any + 5);
            QVERIFY2(text.startsWith(before) && text.endsWith(after) && text.size() > before.size() + after.size(),
                     qPrintable(text));
        }
        QCOMPARE(m->diagText()->text(), text);
        QVERIFY(m->diagText()->isVisible());
        QVERIFY(m->diagText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // With no device there is no system default row either. A device without a label shows its id
    // in both places.
    void microphoneRows_data()
    {
        QTest::addColumn<QStringList>("devices"); // "id|label"
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("none") << QStringList() << QStringList();
        QTest::newRow("labelled and unlabelled")
            << QStringList({"usb-1|USB Mic", "hw:2|"})
            << QStringList({"System default\nUse the device the OS picks automatically", "USB Mic\nID: usb-1",
                            "hw:2\nID: hw:2"});
    }
    void microphoneRows()
    {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, rows);
        World w("en");
        // The list is asked for only once the event loop runs, so filling it here is early enough.
        w.mics->devices = devicesFrom(devices);
        VoiceModelSection *m = w.build()->modelSection();
        // The list is loaded once after the first frame, without a press.
        QTRY_COMPARE(w.mics->calls, 1);
        // The call is counted when the request starts, so its end has to be waited for separately
        // before the rows are compared.
        QTRY_VERIFY(!m->isLoadingDevices());
        QCOMPARE(texts(m->deviceRows()), rows);
        QCOMPARE(m->noDevicesText()->isVisible(), devices.isEmpty());
    }

    void choosingAMicrophone()
    {
        World w("en");
        w.mics->devices = devicesFrom({"usb-1|USB Mic", "hw:2|"});
        VoiceModelSection *m = w.build()->modelSection();
        // Row 0 is the system default, row 1 is usb-1 and row 2 is hw:2.
        QTRY_COMPARE(m->deviceRows().size(), 3);
        QVERIFY(m->deviceRows()[0]->isChecked());

        m->deviceRows()[2]->click();
        QTRY_COMPARE(w.recognizer->state().selectedDeviceId, std::optional<QString>("hw:2"));
        QCOMPARE(w.stored("voice_device_id"), QStringLiteral("hw:2"));
        QVERIFY(m->deviceRows()[2]->isChecked());
        // A new sound level keeps the rows under the pointer.
        QRadioButton *row = m->deviceRows()[2];
        w.recognizer->publish([](VoiceState &s) { s.soundLevel = 3; });
        // Compares the button objects, not their texts: rebuilt rows would look the same and still
        // lose a press in progress.
        QCOMPARE(m->deviceRows()[2], row);

        m->deviceRows()[0]->click();
        QTRY_COMPARE(w.recognizer->state().selectedDeviceId, std::nullopt);
        QCOMPARE(w.stored("voice_device_id"), QString());
        QVERIFY(m->deviceRows()[0]->isChecked());

        // A choice that could not be stored is not taken.
        await(w.db().close());
        // The press checks row 1 by itself. Row 0 being checked again shows that the section went
        // back to the recognizer's choice after the write failed.
        m->deviceRows()[1]->click();
        QTRY_VERIFY(m->deviceRows()[0]->isChecked());
        QCOMPARE(w.recognizer->state().selectedDeviceId, std::nullopt);
    }

    // A missing row and an empty text both mean the system default, row 0.
    void storedMicrophoneIsChosen_data()
    {
        QTest::addColumn<QString>("storedId"); // "<none>": no row
        QTest::addColumn<int>("chosenRow");
        QTest::newRow("never chosen") << "<none>" << 0;
        QTest::newRow("system default") << "" << 0;
        QTest::newRow("a device") << "hw:2" << 2;
    }
    void storedMicrophoneIsChosen()
    {
        QFETCH(QString, storedId);
        QFETCH(int, chosenRow);
        World w("en", [&](AppDatabase &db) {
            if (storedId != "<none>")
                QVERIFY(await(db.setSetting("voice_device_id", storedId)).ok());
            // Gives the test a second stored value, so the check on `enabled` below shows that
            // initialize() really read the database.
            QVERIFY(await(db.setSetting("voice_enabled", "true")).ok());
        });
        w.mics->devices = devicesFrom({"usb-1|USB Mic", "hw:2|"});
        // The recognizer was made before the rows above were written, so they reach it through
        // this call.
        QVERIFY(await(w.recognizer->initialize()).ok());
        QVERIFY(w.recognizer->state().enabled);
        VoiceModelSection *m = w.build()->modelSection();
        QTRY_COMPARE(m->deviceRows().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m->deviceRows()[i]->isChecked(), i == chosenRow);
    }

    void refreshWhileLoading()
    {
        World w("en");
        VoiceModelSection *m = w.build()->modelSection();
        // The first load is answered at once with no devices. Only after it is `hold` set, so just
        // the refresh is kept waiting.
        QTRY_COMPARE(w.mics->calls, 1);
        QVERIFY(m->noDevicesText()->isVisible());

        w.mics->hold = true;
        w.mics->devices = devicesFrom({"usb-9|Headset"});
        m->refreshButton()->click();
        QVERIFY(m->isLoadingDevices());
        // The button stays off during a load, so a second request cannot start over the first.
        QVERIFY(!m->refreshButton()->isEnabled());
        // The empty message is hidden because the answer is still open, although the last one
        // listed nothing.
        QVERIFY(!m->noDevicesText()->isVisible());
        w.mics->release();
        QTRY_VERIFY(m->refreshButton()->isEnabled());
        // value(1) gives an empty text if there is no such row, so a missing row fails the
        // comparison instead of reading past the end.
        QCOMPARE(texts(m->deviceRows()).value(1), QStringLiteral("Headset\nID: usb-9"));
    }

    // Of these three interface languages only Japanese gets the voice section.
    void pageShowsVoiceOnlyWhereAvailable_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Japanese") << "ja" << true;
        QTest::newRow("English") << "en" << false;
        QTest::newRow("Korean") << "ko" << false;
    }
    void pageShowsVoiceOnlyWhereAvailable()
    {
        QFETCH(QString, ui);
        QFETCH(bool, shown);
        World w(ui);
        SettingsPage::Options options;
        options.check = [](QWidget *, std::function<void(std::optional<bool>)> done) { done(false); };
        // The window becomes the parent, so ~World deletes the page before the services it was
        // made from.
        auto *page = makeSettingsPage(w.scope, std::move(options), &w.window);
        page->show();
        QCOMPARE(page->sections().contains(SettingsSection::voice), shown);
        // findChild() finds hidden widgets too, so a null result means that the sections were not
        // built at all.
        QCOMPARE(page->findChild<VoiceSections *>() != nullptr, shown);
    }
};

QTEST_MAIN(TstVoiceSections)
#include "tst_voice_sections.moc"
