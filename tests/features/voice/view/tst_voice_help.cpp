/*
 * Tests the voice help, from the functions that turn state into card and panel text up to the
 * whole dialog on its barrier. `World` has a scripted recognizer whose states the tests publish;
 * `Streaming` runs a real recognizer on a WAV file. In both, a fake clock drives the dialog's
 * animations. A published state may rebuild parts of the dialog, so the meter and badge tests look
 * their widget up by name again before each reading. Each fixture takes a fresh account name and
 * temporary folder and closes its database when it ends.
 */
#include "../../../support/fake_clock.h"
#include "../../../shell/app_test_support.h"
#include "../sound_clips.h"
#include "core/db/account_db.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/modal_barrier.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/voice/view/voice_help_content.h"
#include "features/voice/view/voice_help_dialog.h"

#include "core/icons/icon_views.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/toggles.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>

// These types serve as test-data columns below, which pass through Qt's metatype system.
Q_DECLARE_METATYPE(VoiceCommand)
Q_DECLARE_METATYPE(std::optional<VoiceCommand>)
Q_DECLARE_METATYPE(PalvoIcon)

namespace {

// Turns switching voice on or off into a bare state change, so the dialog can be shown in a chosen
// state without capture or keyword libraries.
class ScriptedRecognizer final : public VoiceRecognizer
{
public:
    using VoiceRecognizer::VoiceRecognizer;
    // Counts calls to setEnabled() for on and off alike, so a test can tell that one click made
    // one request.
    int enables = 0;
    QFuture<void> setEnabled(bool on) override
    {
        ++enables;
        // The state changes before the finished future is returned, so a test need not wait after
        // a click on the switch.
        publish([on](VoiceState &s) { s.enabled = on; });
        return QtFuture::makeReadyFuture();
    }
    // Edits a copy of the current state, so fields the edit leaves alone keep their values.
    // Publishing just a new sound level, for example, leaves `listening` as an earlier call set
    // it.
    void publish(const std::function<void(VoiceState &)> &edit)
    {
        VoiceState next = state();
        edit(next);
        setState(next);
    }
};

class NoMicrophones final : public MicrophoneList
{
public:
    // An empty list keeps the tests independent of the microphones of the machine they run on.
    QFuture<QList<AudioDeviceInfo>> inputDevices() override { return QtFuture::makeReadyFuture(QList<AudioDeviceInfo>()); }
};

// Collects the text of labels at any depth, leaving out those that are hidden themselves or lie in
// a hidden parent.
QStringList labelTexts(const QWidget *root)
{
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root->window()))
            out << l->text();
    return out;
}

// The help over one account's real database, in a Japanese interface.
struct World
{
    // Declared first so that it is removed last: the account database lives below this folder.
    // `window`, which owns the dialog, is declared after `scope` and `clock` and so goes before
    // them.
    QTemporaryDir root;
    Scope scope;
    FakeClock clock;
    NoMicrophones microphones;
    // Not owned: the scope takes the recognizer over in the constructor, and this pointer stays
    // for publishing states.
    ScriptedRecognizer *recognizer = nullptr;
    QWidget window;
    VoiceHelpDialog *dialog = nullptr;

    explicit World(const char *language = "ja")
    {
        // Counts across the rows of a test as well, so no two worlds share an account name and a
        // switch stored by one cannot show up in another.
        static int n = 0;
        installTestPlatform(root.path());
        PalvoAccountDb::currentUid = QStringLiteral("voice-help-%1").arg(++n);
        scope.override(appLocaleStoreProvider,
                       [language](Scope &) { return std::make_unique<MemoryAppLocaleStore>(language); });
        // The language must be restored before localizations are installed on the window, and the
        // store has to be overridden before this first use of the locale.
        await(scope.get(appLocaleProvider).restore());
        installLocalizations(&window, &scope.get(appLocaleProvider));
        auto made = std::make_unique<ScriptedRecognizer>(scope.get(appDatabaseProvider), microphones,
                                                         voiceLocaleConfigFor(SpeechLocale::ja));
        // Taken before the unique_ptr is moved into the provider, after which `made` is empty.
        recognizer = made.get();
        scope.override(voiceRecognizerProvider, [&made](Scope &) { return std::move(made); });
        // Runs the factory now. It captures the local `made` by reference, so it must not be left
        // to run after the constructor has returned.
        scope.get(voiceRecognizerProvider);
        window.resize(900, 900);
        window.show();
    }
    // The database is closed while the scope and the temporary folder still exist, since members
    // are destroyed after this body.
    ~World() { await(scope.get(appDatabaseProvider).close()); }
    // The struct borrows its pointers from the scope, the recognizer and the clock, so a dialog
    // built from it must not outlive this World.
    VoiceHelpDeps deps()
    {
        return {recognizer,
                &scope.get(activeVoiceLocaleConfigProvider),
                &scope.get(voiceFeedbackOverlayEnabledProvider),
                &scope.get(voiceCommandTipsEnabledProvider),
                &scope.get(settingsRepositoryProvider),
                &clock};
    }
    VoiceHelpDialog &open()
    {
        dialog = new VoiceHelpDialog(deps(), &window);
        dialog->show();
        QCoreApplication::processEvents();
        return *dialog;
    }
    // Voice on and listening (plus `more`), the help open, its test started.
    void openTestWhileListening(const std::function<void(VoiceState &)> &more = {})
    {
        // Published before the dialog opens, so that it is built in the listening state and its
        // test button accepts the click. `more` runs last and can override the defaults.
        recognizer->publish([&](VoiceState &s) {
            s.enabled = true;
            s.available = true;
            s.listening = true;
            if (more)
                more(s);
        });
        open();
        QTest::mouseClick(find<QPushButton>("testButton"), Qt::LeftButton);
    }
    template<typename T>
    T *find(const QString &name)
    {
        QCoreApplication::processEvents(); // rebuilt content replaces the old later
        // An old and a new widget of the same name can exist side by side during a rebuild, hence
        // the search for one that is visible. A null result is what tests use to show that
        // something is absent.
        for (T *w : dialog->findChildren<T *>(name))
            if (!w->parent() || w->isVisibleTo(dialog))
                return w;
        return nullptr;
    }
};

// The help over a real recognizer that listens, through the program's capture
// and keyword libraries, to a WAV file played in real time: the level changes
// with nearly every 10 ms chunk. The dialog's own animations run on a fake clock.
struct Streaming
{
    QTemporaryDir root;
    Scope scope;
    FakeClock clock;
    NoMicrophones microphones;
    // Declared before `recognizer`, whose backend keeps using these libraries, so they are
    // destroyed after it.
    NativeKwsLibraries libraries{QtClock::process()};
    std::unique_ptr<VoiceRecognizer> recognizer;
    QWidget window;
    // Becomes null when the barrier closes and deletes itself, which keeps the delete in the
    // destructor valid in both cases.
    QPointer<ModalBarrier> barrier;
    VoiceHelpDialog *dialog = nullptr;
    int levels = 0;

    explicit Streaming(const QString &wav)
    {
        static int n = 0;
        // Names the file to play in place of a microphone; it has to be set before the recognizer
        // starts its capture.
        qputenv("MICGATE_WAV", QFile::encodeName(wav));
        // Clears a value left in the surrounding environment, so that it cannot affect how the
        // file is played.
        qunsetenv("MICGATE_PACE");
        installTestPlatform(root.path());
        PalvoAccountDb::currentUid = QStringLiteral("voice-help-streaming-%1").arg(++n);
        scope.override(appLocaleStoreProvider, [](Scope &) { return std::make_unique<MemoryAppLocaleStore>("ja"); });
        await(scope.get(appLocaleProvider).restore());
        installLocalizations(&window, &scope.get(appLocaleProvider));
        AppDatabase &db = scope.get(appDatabaseProvider);
        // Stored before the recognizer is created, so that initialize() finds voice switched on
        // and starts listening, which open() requires.
        await(db.setSetting(QStringLiteral("voice_enabled"), QStringLiteral("true")));
        const KwsFolders folders{QStringLiteral(MICGATE_DIR), root.filePath(QStringLiteral("support"))};
        recognizer = std::make_unique<VoiceRecognizer>(
            db, microphones, voiceLocaleConfigFor(SpeechLocale::ja),
            [this, folders] { return std::make_unique<KwsBackend>(libraries, folders); });
        // Counts changes of the level, not states: a state that repeats the last level adds
        // nothing. `last` lives in the lambda and starts at -2. The connection is made before
        // initialize(), so the first levels count too.
        QObject::connect(recognizer.get(), &VoiceRecognizer::changed, [this, last = -2.0](const VoiceState &s) mutable {
            if (s.soundLevel != last)
                ++levels;
            last = s.soundLevel;
        });
        await(recognizer->initialize());
        window.resize(800, 600);
        window.show();
    }
    ~Streaming()
    {
        // The order follows who uses whom: the dialog below the barrier points to the recognizer,
        // and the recognizer was given the database. Each goes before what it depends on.
        delete barrier.data();
        recognizer.reset();
        await(scope.get(appDatabaseProvider).close());
    }
    bool open()
    {
        // Reports failure as a result, because QVERIFY in a helper would return from the helper
        // alone. An exposed window is needed for taps sent through it.
        if (!QTest::qWaitForWindowExposed(&window) || !recognizer->state().listening)
            return false;
        VoiceHelpDeps deps{recognizer.get(),
                           &scope.get(activeVoiceLocaleConfigProvider),
                           &scope.get(voiceFeedbackOverlayEnabledProvider),
                           &scope.get(voiceCommandTipsEnabledProvider),
                           &scope.get(settingsRepositoryProvider),
                           &clock};
        barrier = showVoiceHelpDialog(deps, &window);
        dialog = barrier->findChild<VoiceHelpDialog *>();
        return dialog != nullptr;
    }
    // Lets `chunks` more levels arrive; the time-out only catches a stream that stopped.
    bool streamFor(int chunks)
    {
        // The target is relative to the current count, so levels that arrived before the call do
        // not shorten the wait.
        const int until = levels + chunks;
        return QTest::qWaitFor([&] { return levels >= until; }, 30000);
    }
    template<typename T>
    T *find(const QString &name)
    {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisibleTo(dialog))
                return w;
        return nullptr;
    }
    // A press, then sound, then the release, each in its own turn of the event
    // loop, at the widget's place in the window, as a hand does it.
    bool tap(QWidget *target, int chunksBetween = 5)
    {
        // A name that find() did not match arrives here as null and makes the tap fail, not crash.
        if (!target)
            return false;
        // Switches and cards in the scrolled list may lie outside the visible part. Buttons in the
        // header are not inside the list and need no scrolling.
        if (dialog->body()->widget()->isAncestorOf(target))
            dialog->body()->ensureWidgetVisible(target);
        // Lets scrolling and layout finish, so the position computed next is where the widget
        // really is.
        QCoreApplication::processEvents();
        const QPoint at = target->mapTo(&window, target->rect().center());
        // childAt() gives the deepest child at the point, so the target itself or a child of it is
        // accepted. Another widget lying on top makes the tap fail.
        if (window.childAt(at) != target && !target->isAncestorOf(window.childAt(at)))
            return false;
        // Sent to the window and not to the widget, so Qt chooses the receiver as it does for a
        // real mouse. A button replaced between press and release would then miss its click.
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        // Zero skips the wait, for taps made while voice is off and no levels arrive.
        const bool streamed = chunksBetween == 0 || streamFor(chunksBetween);
        QCoreApplication::processEvents();
        // Released even when the sound stopped, so no button stays pressed; the result still
        // reports the missing sound.
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        return streamed;
    }
    QString stored(const char *key)
    {
        return await(scope.get(appDatabaseProvider).getSetting(QLatin1String(key))).value().value_or("<none>");
    }
};

} // namespace

class TestVoiceHelp : public QObject
{
    Q_OBJECT
    QTemporaryDir m_clips;

private slots:
    // While the music plays (or a voice speaks) every switch and button of the
    // help answers a press and a release that arrive turns apart, the list
    // keeps where it was scrolled to and the alias lines keep turning.
    void theHelpAnswersWhileSoundStreams_data()
    {
        QTest::addColumn<QString>("clip");
        const QString music = SoundClips::music(QDir(m_clips.path()), 30);
        // Four short commands, repeated 12 times with little silence between them, so speech goes
        // on through the test's steps.
        const QString speech = SoundClips::speech(QDir(m_clips.path()), QStringLiteral("ja_commands"),
                                                  QStringLiteral("ja"), QStringLiteral("かいし、とめて、もういちど、つぎ"),
                                                  12, 0.1, 0.2);
        // The clip functions return an empty path when an outside program is absent or fails, and
        // the test data stops here in that case.
        QVERIFY(!music.isEmpty() && !speech.isEmpty());
        QTest::newRow("music") << music;
        QTest::newRow("speech") << speech;
    }
    void theHelpAnswersWhileSoundStreams()
    {
        QFETCH(QString, clip);
        Streaming s(clip);
        // On failure the message carries the recognizer's start-up log, which tells why the
        // backend is not available.
        QVERIFY2(s.recognizer->state().available, qPrintable(s.recognizer->getInitLog()));
        QVERIFY(s.open());
        QVERIFY(s.streamFor(10));

        // The test and its end.
        QPointer<QPushButton> test = s.find<QPushButton>("testButton");
        // The button is looked up once and used for the whole test, so it has to survive the state
        // changes; the QPointer would turn null if it were replaced.
        QCOMPARE(test->text(), QStringLiteral("テスト"));
        QVERIFY(s.tap(test));
        QVERIFY(s.dialog->testMode());
        QCOMPARE(test->text(), QStringLiteral("テスト終了"));
        auto *panel = s.find<VoiceTestPanel>("testPanel");
        QVERIFY(panel);
        QVERIFY(s.streamFor(20));
        QVERIFY(panel->levelBar()->isVisible());
        QVERIFY(s.tap(test));
        QVERIFY(!s.dialog->testMode());
        QCOMPARE(test->text(), QStringLiteral("テスト"));
        // The cards give way to the test panel during a test, so finding one again shows that the
        // list is back.
        QVERIFY(s.find<QWidget>("card_play"));

        // Each hint switch, stored and then in effect.
        struct Hint
        {
            const char *name;
            const char *key;
            // A reference to the live setting in the scope, so that the wait below sees the change
            // when it happens.
            BoolState &state;
        };
        for (const Hint &hint : {Hint{"feedbackSwitch", "voice_feedback_overlay_enabled",
                                      s.scope.get(voiceFeedbackOverlayEnabledProvider)},
                                 Hint{"tipsSwitch", "voice_command_tips_enabled",
                                      s.scope.get(voiceCommandTipsEnabledProvider)}}) {
            auto *toggle = s.find<PalvoSwitch>(hint.name);
            QVERIFY(toggle->isChecked());
            QVERIFY2(s.tap(toggle), hint.name);
            // The click starts a store that finishes later, so the setting is waited for. Because
            // it changes after the store, the stored text can be read right away.
            QVERIFY2(QTest::qWaitFor([&] { return !hint.state.value(); }, 10000), hint.name);
            QCOMPARE(s.stored(hint.key), QStringLiteral("false"));
            QVERIFY(s.streamFor(5));
            // Five more levels have reached the dialog by now, and none of those updates may have
            // put the switch back.
            QVERIFY(!toggle->isChecked());
        }

        // Scrolled to the last group, the list stays there for 2 s of sound.
        QScrollBar *bar = s.dialog->body()->verticalScrollBar();
        // If the list fitted without scrolling, its position could not move and the check after
        // the sound would prove nothing.
        QVERIFY2(bar->maximum() > 0, "the commands fit: nothing to scroll");
        s.dialog->body()->ensureWidgetVisible(s.find<QWidget>("group_camera"));
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        // 200 changes of level, at about one in 10 ms, give the 2 s.
        QVERIFY(s.streamFor(200));
        QCOMPARE(bar->value(), scrolled);

        // The alias line turns on the dialog's clock while the chunks arrive.
        QPointer<AliasMarquee> line = s.find<QWidget>("card_play")->findChild<AliasMarquee *>();
        QCOMPARE(line->current(), QStringLiteral("さいせい"));
        // 22 steps of 100 ms make one alias period of 2200 ms. A level arrives after each step, so
        // a line that started afresh with each state would not reach its second alias.
        for (int step = 0; step < 22; ++step) {
            s.clock.advanceMs(100);
            QVERIFY(s.streamFor(1));
        }
        // Still the widget found before the loop: had the card been rebuilt, this pointer would be
        // null.
        QVERIFY(line);
        QCOMPARE(line->current(), QStringLiteral("スタート"));

        // The header's switch turns voice off, and on again.
        QPointer<PalvoSwitch> power = s.find<PalvoSwitch>("voiceSwitch");
        QVERIFY(power->isChecked());
        QVERIFY(s.tap(power));
        // The real recognizer stops its capture asynchronously, so the state is waited for and not
        // read straight after the tap.
        QVERIFY(QTest::qWaitFor([&] { return !s.recognizer->state().enabled; }, 10000));
        QCOMPARE(s.stored("voice_enabled"), QStringLiteral("false"));
        QVERIFY(!power->isChecked());
        QCOMPARE(s.find<QLabel>("onOff")->text(), QStringLiteral("OFF"));
        QVERIFY(!test->isEnabled());
        // With voice off no levels arrive, so waiting for sound between press and release would
        // run into the time-out.
        QVERIFY(s.tap(power, 0));
        // Waits for `listening` and not just `enabled`, because the check for ten more levels
        // needs a running capture.
        QVERIFY(QTest::qWaitFor([&] { return s.recognizer->state().listening; }, 10000));
        QCOMPARE(s.stored("voice_enabled"), QStringLiteral("true"));
        QVERIFY(power->isChecked());
        QVERIFY(s.streamFor(10));
    }

    // The dialog's frame and cards at two window sizes in two languages: no
    // sideways scrolling, every card inside the list, the frame 32 from the
    // edges, at most 640 wide and as high as its content where that fits.
    void theDialogFitsItsWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("window");
        for (const char *language : {"ja", "en"})
            for (const QSize size : {QSize(1600, 1000), QSize(800, 600)})
                QTest::addRow("%s %dx%d", language, size.width(), size.height()) << QString::fromLatin1(language) << size;
    }
    void theDialogFitsItsWindow()
    {
        QFETCH(QString, language);
        QFETCH(QSize, window);
        World w(language.toLatin1().constData());
        w.window.resize(window);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QPointer<ModalBarrier> barrier = showVoiceHelpDialog(w.deps(), &w.window);
        auto *dialog = barrier->findChild<VoiceHelpDialog *>();
        QCoreApplication::processEvents();
        QScrollArea *body = dialog->body();
        const QRect frame = dialog->geometry();
        // For both sizes the limit of 640 wins, since even 800 - 64 is 736. The frame then starts
        // at 80 in the small window and at 480 in the large one.
        QCOMPARE(frame.width(), qMin(640, window.width() - 64));
        QCOMPARE(frame.left(), (window.width() - frame.width()) / 2);
        // QRect::bottom() is the last row inside the frame, so it must be strictly less than the
        // height minus the margin.
        QVERIFY(frame.top() >= 32 && frame.bottom() < window.height() - 32);
        // Text wraps differently at other widths, so the height is asked for at the width the
        // frame really has.
        const int content = dialog->contentHeight(frame.width());
        if (content <= window.height() - 64) {
            QCOMPARE(frame.height(), content);
            QCOMPARE(body->verticalScrollBar()->maximum(), 0);
        } else {
            // Content too high for the window gets the whole height between the margins, 536 in
            // the 600 high window, and the list scrolls.
            QCOMPARE(frame.height(), window.height() - 64);
        }
        QVERIFY(!body->horizontalScrollBar()->isVisible());
        QVERIFY(body->widget()->width() <= body->viewport()->width());
        const QList<VoiceCommandCard *> cards = dialog->findChildren<VoiceCommandCard *>();
        QCOMPARE(cards.size(), 23);
        for (VoiceCommandCard *card : cards) {
            // Cards sit in nested layouts, so their corner is mapped to the visible part of the
            // list before it is compared with its edges.
            const QRect inList(card->mapTo(body->viewport(), QPoint(0, 0)), card->size());
            QVERIFY2(inList.left() >= 0 && inList.right() < body->viewport()->width(), qPrintable(card->objectName()));
            // The main phrase on one line inside its card, cut where it must be.
            ElidedLabel *phrase = card->phraseLine();
            QVERIFY(phrase->geometry().right() < card->width());
            // Either the whole phrase is shown, or the shown text ends in an ellipsis (U+2026)
            // where it was cut.
            QVERIFY(phrase->text() == phrase->fullText() || phrase->text().endsWith(QChar(0x2026)));
            // With 8 bits, 10 % of 255 is 25.5 and becomes 26, which reads back as 0.102; the
            // tolerance allows for that step.
            QVERIFY(qAbs(card->fill().alphaF() - 0.10) < 0.002);
            QVERIFY(qAbs(card->border().alphaF() - 0.25) < 0.002);
            QCOMPARE(card->radius(), 14);
            // rgb() leaves the alpha out, so the solid icon can be compared with the translucent
            // border.
            QCOMPARE(card->iconView()->colour().rgb(), card->border().rgb());
        }
        // Equal widths within a row, to the pixel the layout has left over.
        const auto widthOf = [&](const char *name) { return dialog->findChild<QWidget *>(name)->width(); };
        QVERIFY(qAbs(widthOf("card_next") - widthOf("card_speedReset")) <= 1);
        QVERIFY(qAbs(widthOf("card_play") - widthOf("card_restart")) <= 1);

        const auto iconOf = [&](const QString &name) { return dialog->findChild<VoiceIconView *>(name); };
        QCOMPARE(iconOf("feedbackSwitchIcon")->iconName(), QStringLiteral("face_retouching_natural"));
        QCOMPARE(iconOf("tipsSwitchIcon")->iconName(), QStringLiteral("school"));
        QCOMPARE(dialog->findChild<QWidget *>("wakeBannerBox")->findChild<VoiceIconView *>()->iconName(),
                 QStringLiteral("mic"));
        // findChild() also returns hidden widgets, so the icon of a banner that does not show in
        // this state can be checked as well.
        QCOMPARE(dialog->findChild<QWidget *>("unavailableBanner")->findChild<VoiceIconView *>()->iconName(),
                 QStringLiteral("micOff"));
        QCOMPARE(dialog->findChild<QPushButton *>("closeButton")->property("iconName").toString(), QStringLiteral("close"));
        QVERIFY(dialog->findChild<QPushButton *>("closeButton")->text().isEmpty());
        QCOMPARE(dialog->findChild<QPushButton *>("testButton")->property("iconName").toString(),
                 QStringLiteral("science"));
        for (const char *name : {"voiceSwitch", "feedbackSwitch", "tipsSwitch"})
            QCOMPARE(dialog->findChild<PalvoSwitch *>(name)->onColour(), VoiceHelpDialog::kGreen);

        // Pictures to look at: the window, and the list's whole length.
        const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("voice-help-output"));
        // Lies beside the test program. The pictures are for a person to view and are not compared
        // with anything.
        QVERIFY(QDir().mkpath(folder));
        const QString base = QDir(folder).filePath(QStringLiteral("%1-%2x%3").arg(language).arg(window.width()).arg(window.height()));
        QVERIFY(w.window.grab().save(base + QStringLiteral(".png")));
        QVERIFY(body->widget()->grab().save(base + QStringLiteral("-list.png")));
        w.recognizer->publish([](VoiceState &s) {
            s.enabled = true;
            s.available = true;
            s.listening = true;
            s.receivingAudio = true;
            s.soundLevel = 4.2;
            s.lastRawText = QStringLiteral("play");
            s.lastMatchedCommand = VoiceCommand::play;
        });
        dialog->setTestMode(true);
        QCoreApplication::processEvents();
        // Longer than the meter's 80 ms run, so the picture shows the level at its final place.
        w.clock.advanceMs(100);
        QVERIFY(w.window.grab().save(base + QStringLiteral("-test.png")));
        delete barrier.data();
    }

    // The test panel's level line and result block carry their icons.
    void theTestPanelsIcons()
    {
        World w;
        w.openTestWhileListening();
        auto *panel = w.find<VoiceTestPanel>("testPanel");
        // Listening without audio so far, which shows the crossed-out microphone.
        QCOMPARE(panel->levelIcon()->iconName(), QStringLiteral("mic_off"));
        w.recognizer->publish([](VoiceState &s) {
            s.receivingAudio = true;
            s.soundLevel = 3.5;
            s.lastRawText = QStringLiteral("play");
            s.lastMatchedCommand = VoiceCommand::play;
        });
        // No wait after the publish: the panel found before it must have taken the new state over
        // directly.
        QCOMPARE(panel->levelIcon()->iconName(), QStringLiteral("graphic_eq"));
        QCOMPARE(w.find<QLabel>("levelText")->text(), QStringLiteral("3.5 dB"));
        QVERIFY(panel->divider()->isVisibleTo(panel));
        QCOMPARE(panel->resultIcon()->iconName(), QStringLiteral("chat_bubble_outline"));
        QVERIFY(panel->resultIcon()->isVisibleTo(panel));
    }

    void cards_data()
    {
        QTest::addColumn<SpeechLocale>("locale");
        QTest::addColumn<VoiceCommand>("command");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QStringList>("aliases");
        QTest::newRow("ja play") << SpeechLocale::ja << VoiceCommand::play << "play_arrow" << "かいし"
                                 << QStringList{"さいせい", "スタート", "はじめ", "再生"};
        QTest::newRow("ja stop: none removed") << SpeechLocale::ja << VoiceCommand::stop << "pause" << "とめて"
                                               << QStringList{"止めて", "ストップ", "ていし", "やめて", "停止"};
        // An empty alias list is a valid result; the card then gets no turning line.
        QTest::newRow("ja mirror: no alias") << SpeechLocale::ja << VoiceCommand::mirror << "flip" << "左右"
                                             << QStringList{};
        // A command without a row of its own for the icon falls back to the microphone, but still
        // has its phrase and aliases.
        QTest::newRow("ja forward: no row") << SpeechLocale::ja << VoiceCommand::seekForward10 << "mic"
                                            << "じゅうびょうすすむ" << QStringList{"じゅうびょうすすめ"};
        QTest::newRow("ja camera: no row") << SpeechLocale::ja << VoiceCommand::cameraOpen << "mic" << "カメラオン"
                                           << QStringList{"カメラ起動", "カメラだして"};
        QTest::newRow("ja 20 s: 30 s icon") << SpeechLocale::ja << VoiceCommand::seekBack20 << "replay_30"
                                            << "にじゅうびょうもどす" << QStringList{"にじゅうびょうもどる"};
        QTest::newRow("en stop") << SpeechLocale::enUs << VoiceCommand::stop << "pause" << "stop"
                                 << QStringList{"pause"};
    }
    void cards()
    {
        QFETCH(SpeechLocale, locale);
        QFETCH(VoiceCommand, command);
        QFETCH(QString, icon);
        QFETCH(QString, phrase);
        QFETCH(QStringList, aliases);
        // Built from the command and the language configuration alone, so no dialog or recognizer
        // is needed.
        const VoiceCard card = voiceCard(command, voiceLocaleConfigFor(locale));
        QCOMPARE(card.iconName, icon);
        QCOMPARE(card.phrase, phrase);
        QCOMPARE(card.aliases, aliases);
    }

    void tipPhrases_data()
    {
        QTest::addColumn<SpeechLocale>("locale");
        QTest::addColumn<VoiceCommand>("command");
        QTest::addColumn<QString>("phrase");
        // The tip may use another phrase than the card: for this command the card leads with かいし
        // and lists さいせい among its aliases.
        QTest::newRow("ja play") << SpeechLocale::ja << VoiceCommand::play << "さいせい";
        QTest::newRow("ja stop") << SpeechLocale::ja << VoiceCommand::stop << "とめて";
        QTest::newRow("ja clear") << SpeechLocale::ja << VoiceCommand::clearAb << "クリア";
        QTest::newRow("en stop") << SpeechLocale::enUs << VoiceCommand::stop << "stop";
        QTest::newRow("en speed reset") << SpeechLocale::enUs << VoiceCommand::speedReset << "normal speed";
    }
    void tipPhrases()
    {
        QFETCH(SpeechLocale, locale);
        QFETCH(VoiceCommand, command);
        QFETCH(QString, phrase);
        // Compared as an optional, so a command that yields no phrase fails here too.
        QCOMPARE(voiceTipPhrase(command, voiceLocaleConfigFor(locale)), std::optional<QString>(phrase));
        QCOMPARE(voiceCommandLabel(VoiceCommand::seekForward10, voiceLocaleConfigFor(SpeechLocale::ja)),
                 QStringLiteral("じゅうびょうすすむ"));
    }

    void testPanelLines_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("receiving");
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<double>("fill");
        QTest::addColumn<int>("hint");
        QTest::addColumn<bool>("prompt");
        using H = VoiceTestLines::Hint;
        // The fill is (level + 2) / 12, held between 0 and 1. The level -2 therefore gives an
        // empty bar, 4 gives half and 10 or more a full one.
        QTest::newRow("not listening") << false << false << -2.0 << "-- dB" << 0.0 << int(H::none) << false;
        QTest::newRow("no audio yet") << true << false << -2.0 << "-- dB" << 0.0 << int(H::noAudio) << true;
        // -1.5 still counts as too quiet: the text stays at "-- dB" although the bar already shows
        // 0.5 / 12. The next row, at -1.4, is the first to show a number.
        QTest::newRow("audio, too quiet") << true << true << -1.5 << "-- dB" << 0.5 / 12 << int(H::tooQuiet) << true;
        QTest::newRow("just above the line") << true << true << -1.4 << "-1.4 dB" << 0.05 << int(H::none) << true;
        QTest::newRow("loud") << true << true << 12.0 << "12.0 dB" << 1.0 << int(H::none) << true;
        // Comparisons with NaN are false, so a plain range check would let it through to the text
        // and the bar. It has to come out as too quiet with an empty bar.
        QTest::newRow("not a number") << true << true << std::nan("") << "-- dB" << 0.0 << int(H::tooQuiet) << true;
    }
    void testPanelLines()
    {
        QFETCH(bool, listening);
        QFETCH(bool, receiving);
        QFETCH(double, level);
        QFETCH(QString, levelText);
        QFETCH(double, fill);
        QFETCH(int, hint);
        QFETCH(bool, prompt);
        VoiceState s;
        s.listening = listening;
        s.receivingAudio = receiving;
        s.soundLevel = level;
        const VoiceTestLines lines = voiceTestLines(s);
        QCOMPARE(lines.levelText, levelText);
        // The fraction is computed in floating point, so it is compared with a small tolerance.
        QVERIFY(qAbs(lines.fill - fill) < 1e-9);
        QCOMPARE(int(lines.hint), hint);
        QCOMPARE(lines.prompt, prompt);
        QCOMPARE(lines.stop, listening ? VoiceTestLines::Stop::none : VoiceTestLines::Stop::off);
    }

    // The real meter drawn offscreen: the gradient runs along the bar, whatever
    // its length, and the track shows beyond it.
    void theMeterIsColouredAlongItsBar_data()
    {
        QTest::addColumn<double>("fill");
        QTest::addColumn<int>("x");
        QTest::addColumn<QColor>("colour");
        const QColor green(0x00, 0xE6, 0x76), yellow(0xFF, 0xFF, 0x00), orange(0xFF, 0x98, 0x00), track(26, 26, 26);
        QTest::newRow("full: green at the start") << 1.0 << 2 << green;
        // The bar is 200 wide, so 0.6 of it is x = 120. When half full it is 100 long and the same
        // yellow lies at x = 60, which shows that the gradient shrinks with the bar.
        QTest::newRow("full: yellow at 0.6") << 1.0 << 120 << yellow;
        QTest::newRow("full: orange at the end") << 1.0 << 197 << orange;
        QTest::newRow("half: yellow at 0.6 of the bar") << 0.5 << 60 << yellow;
        QTest::newRow("half: orange at its end") << 0.5 << 97 << orange;
        QTest::newRow("half: track beyond") << 0.5 << 150 << track;
        QTest::newRow("empty: track only") << 0.0 << 2 << track;
    }
    void theMeterIsColouredAlongItsBar()
    {
        QFETCH(double, fill);
        QFETCH(int, x);
        QFETCH(QColor, colour);
        FakeClock clock;
        QWidget back;
        back.setStyleSheet(QStringLiteral("background: black;"));
        back.resize(200, VoiceLevelBar::kHeight);
        // A new meter shows the fill it is given at once: the clock is not advanced before the
        // picture is taken.
        VoiceLevelBar bar(clock, fill, &back);
        bar.setGeometry(0, 0, 200, VoiceLevelBar::kHeight);
        // Grabbed from the parent, so translucent parts are blended with the black behind them
        // before the pixel is read.
        const QColor got = back.grab().toImage().pixelColor(x, VoiceLevelBar::kHeight / 2);
        const auto near = [](int a, int b) { return qAbs(a - b) <= 12; };
        QVERIFY2(near(got.red(), colour.red()) && near(got.green(), colour.green()) && near(got.blue(), colour.blue()),
                 qPrintable(got.name() + " expected " + colour.name()));
    }

    // The panel is rebuilt with every state, yet the meter moves over 80 ms
    // from where it was drawn.
    void theMeterMovesFromWhereItWas()
    {
        World w;
        w.openTestWhileListening();
        QCOMPARE(w.find<VoiceLevelBar>("levelBar")->shownFill(), 0.0);
        w.recognizer->publish([](VoiceState &s) {
            s.receivingAudio = true;
            // (10 + 2) / 12 = 1, so the target is a full bar.
            s.soundLevel = 10;
        });
        // The new state has arrived but no time has passed, so the bar still stands where it was
        // last drawn.
        QCOMPARE(w.find<VoiceLevelBar>("levelBar")->shownFill(), 0.0);
        w.clock.advanceMs(40);
        QVERIFY(qAbs(w.find<VoiceLevelBar>("levelBar")->shownFill() - 0.5) < 1e-9);
        w.clock.advanceMs(40);
        QCOMPARE(w.find<VoiceLevelBar>("levelBar")->shownFill(), 1.0);
        w.recognizer->publish([](VoiceState &s) { s.soundLevel = 4; }); // half
        w.clock.advanceMs(40);
        // Half way from 1.0 down to the new target 0.5. A rebuilt bar that started from 0 would
        // show 0.25 here.
        QVERIFY(qAbs(w.find<VoiceLevelBar>("levelBar")->shownFill() - 0.75) < 1e-9);
        // Runs past the 40 ms that are left, so the bar must stop at its target and not go beyond
        // it.
        w.clock.advanceMs(100);
        QCOMPARE(w.find<VoiceLevelBar>("levelBar")->shownFill(), 0.5);
    }

    // The badge drawn offscreen at injected times: the icon swaps at once, the
    // disc moves straight from one look to the other over 400 ms and stays round.
    void theBadgeChangesItsLookOver400ms_data()
    {
        QTest::addColumn<bool>("from");
        QTest::addColumn<bool>("to");
        QTest::addColumn<int>("ms");
        // The share of the lit look: it moves by ms / 400 from the starting look towards the other
        // and then stays there. 100 ms after listening starts it is 0.25.
        QTest::addColumn<double>("on");
        QTest::newRow("starts listening: unchanged at once") << false << true << 0 << 0.0;
        QTest::newRow("starts listening: a quarter") << false << true << 100 << 0.25;
        QTest::newRow("starts listening: half way") << false << true << 200 << 0.5;
        QTest::newRow("starts listening: done") << false << true << 400 << 1.0;
        QTest::newRow("starts listening: stays") << false << true << 1000 << 1.0;
        QTest::newRow("stops listening: half way") << true << false << 200 << 0.5;
        QTest::newRow("stops listening: done") << true << false << 400 << 0.0;
        QTest::newRow("no change") << true << true << 0 << 1.0;
    }
    void theBadgeChangesItsLookOver400ms()
    {
        QFETCH(bool, from);
        QFETCH(bool, to);
        QFETCH(int, ms);
        QFETCH(double, on);
        FakeClock clock;
        QWidget back;
        back.setStyleSheet(QStringLiteral("background: black;"));
        back.resize(VoiceBadge::kSize, VoiceBadge::kSize);
        // Starts fully in the `from` look, so the change begins with setListening().
        VoiceBadge badge(clock, from, &back);
        badge.move(0, 0);
        badge.setListening(to);
        // Read before the clock moves, since the icon does not take part in the 400 ms change.
        QCOMPARE(badge.icon(), to ? PalvoIcon::mic : PalvoIcon::micOff);
        clock.advanceMs(ms);
        QVERIFY2(qAbs(badge.shownOn() - on) < 1e-9, qPrintable(QString::number(badge.shownOn())));
        const QImage shot = back.grab().toImage();
        // Inside the disc, clear of the icon: the disc over black.
        const QColor disc = shot.pixelColor(3, VoiceBadge::kSize / 2);
        // Colour and opacity both move part way from the off look to the lit one.
        const QColor off = VoiceBadge::kOffDisc, lit = VoiceBadge::kOnDisc;
        const auto mix = [on](double a, double b) { return a + (b - a) * on; };
        // Over black, a channel shows the colour's value times this opacity. Both are mixed by the
        // same share before they are multiplied.
        const double alpha = mix(off.alphaF(), lit.alphaF());
        const auto near = [alpha](int got, double a, double b, double t) {
            return qAbs(got - (a + (b - a) * t) * alpha) <= 2;
        };
        QVERIFY2(near(disc.red(), off.red(), lit.red(), on) && near(disc.green(), off.green(), lit.green(), on)
                     && near(disc.blue(), off.blue(), lit.blue(), on),
                 qPrintable(disc.name()));
        // Round: the corners show what lies below.
        QCOMPARE(shot.pixelColor(1, 1), QColor(Qt::black));
        // The icon is drawn in its look's colour: green accent or a dimmed white.
        const QColor ink = to ? VoiceBadge::kOnIcon : VoiceBadge::kOffIcon;
        bool inked = false;
        for (int y = 0; y < shot.height() && !inked; ++y)
            for (int x = 0; x < shot.width() && !inked; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // One matching pixel is enough. The lit icon is looked for as strong green with
                // little red, the other as a neutral grey near 255 times its opacity, which is
                // white over black.
                inked = to ? (c.green() > 200 && c.red() < 130)
                           : (qAbs(c.red() - qRound(255 * ink.alphaF())) <= 12 && qAbs(c.red() - c.green()) <= 8
                              && qAbs(c.red() - c.blue()) <= 8);
            }
        QVERIFY(inked);
    }

    // The header is rebuilt with every state, yet the badge's change runs on
    // from where it was and takes 400 ms in all.
    void theBadgeCarriesItsChangeThroughRebuilds()
    {
        World w;
        // On and available but not yet listening, so the badge starts in its off look.
        w.recognizer->publish([](VoiceState &s) {
            s.enabled = true;
            s.available = true;
        });
        w.open();
        QCOMPARE(w.find<VoiceBadge>("voiceBadge")->shownOn(), 0.0);
        QCOMPARE(w.find<VoiceBadge>("voiceBadge")->icon(), PalvoIcon::micOff);
        w.recognizer->publish([](VoiceState &s) { s.listening = true; });
        QCOMPARE(w.find<VoiceBadge>("voiceBadge")->icon(), PalvoIcon::mic);
        w.clock.advanceMs(200);
        // Changes an unrelated field half way through. The badge after the rebuild has to take
        // over the running change at 0.5 and not restart it.
        w.recognizer->publish([](VoiceState &s) { s.soundLevel = 3; });
        QVERIFY(qAbs(w.find<VoiceBadge>("voiceBadge")->shownOn() - 0.5) < 1e-9);
        w.clock.advanceMs(200);
        QCOMPARE(w.find<VoiceBadge>("voiceBadge")->shownOn(), 1.0);
        // Turned back part way: from where it is drawn, over a full 400 ms.
        w.recognizer->publish([](VoiceState &s) { s.listening = false; });
        // A quarter of the way back from 1.0, which leaves the badge at 0.75.
        w.clock.advanceMs(100);
        w.recognizer->publish([](VoiceState &s) { s.listening = true; });
        QVERIFY(qAbs(w.find<VoiceBadge>("voiceBadge")->shownOn() - 0.75) < 1e-9);
        w.clock.advanceMs(200);
        // The new run covers 0.75 to 1.0 in 400 ms, so half of it adds 0.125.
        QVERIFY(qAbs(w.find<VoiceBadge>("voiceBadge")->shownOn() - 0.875) < 1e-9);
        w.clock.advanceMs(200);
        QCOMPARE(w.find<VoiceBadge>("voiceBadge")->shownOn(), 1.0);
    }

    // What was heard and what it was taken for: a recognised command in a
    // green, fully rounded chip with its card's icon (the microphone when it
    // has no card) and name; no command as the red vh7 line.
    void theResultNamesTheCommandInAGreenChip_data()
    {
        QTest::addColumn<std::optional<VoiceCommand>>("command");
        QTest::addColumn<PalvoIcon>("icon");
        QTest::addColumn<QString>("name");
        QTest::newRow("play: the card's phrase") << std::optional(VoiceCommand::play) << PalvoIcon::play << "かいし";
        QTest::newRow("20 s back") << std::optional(VoiceCommand::seekBack20) << PalvoIcon::replay10
                                   << "にじゅうびょうもどす";
        QTest::newRow("forward: no card") << std::optional(VoiceCommand::seekForward10) << PalvoIcon::mic
                                          << "じゅうびょうすすむ";
        QTest::newRow("recording: no card") << std::optional(VoiceCommand::cameraStart) << PalvoIcon::mic
                                            << "録画はじめて";
        // Icon and name are fillers in this row: the test returns before it compares them when
        // there is no command.
        QTest::newRow("no command") << std::optional<VoiceCommand>() << PalvoIcon::mic << QString();
    }
    void theResultNamesTheCommandInAGreenChip()
    {
        QFETCH(std::optional<VoiceCommand>, command);
        QFETCH(PalvoIcon, icon);
        QFETCH(QString, name);
        World w;
        w.openTestWhileListening([&](VoiceState &s) {
            s.lastRawText = QStringLiteral("かいし");
            s.lastMatchedCommand = command;
        });
        auto *chip = w.find<VoiceMatchChip>("matchChip");
        auto *none = w.find<QLabel>("noMatch");
        // The heard text is shown in brackets whether or not it matched a command, so this check
        // comes before the two cases part.
        QVERIFY(labelTexts(w.dialog).contains(QStringLiteral("「かいし」")));
        if (!command) {
            QVERIFY(!chip);
            QVERIFY(none);
            QCOMPARE(none->text(), l10n(&w.window).vh7());
            QVERIFY(none->styleSheet().contains("#FF5252"));
            return;
        }
        QVERIFY(!none);
        QVERIFY(chip);
        QCOMPARE(chip->command(), *command);
        QCOMPARE(chip->icon(), icon);
        QCOMPARE(chip->label(), name);
        // The chip must be wider than its name, as a first sign that the text is not cut.
        QVERIFY(chip->width() > QFontMetrics(chip->font()).horizontalAdvance(name));

        // Grabbed through the dialog, so that the pixels outside the rounded ends show what really
        // lies under the chip.
        const QImage shot = w.dialog->grab(QRect(chip->mapTo(w.dialog, QPoint(0, 0)), chip->size())).toImage();
        // The chip lies on the test panel's faint ground over the dialog's.
        const QColor ground = w.find<VoiceTestPanel>("testPanel")->fill();
        // Blends the panel's fill over one channel of the dialog's colour. It takes the fill's red
        // for all three channels, which holds as long as that fill is a neutral grey.
        const auto over = [&](int dialog) { return qRound(dialog + (ground.red() - dialog) * ground.alphaF()); };
        const QColor page(over(0x12), over(0x12), over(0x1F));
        const auto close = [](const QColor &a, const QColor &b, int d) {
            return qAbs(a.red() - b.red()) <= d && qAbs(a.green() - b.green()) <= d && qAbs(a.blue() - b.blue()) <= d;
        };
        // Fully rounded ends: the corners are the dialog's own background.
        QVERIFY2(close(shot.pixelColor(0, 0), page, 2), qPrintable(shot.pixelColor(0, 0).name()));
        QVERIFY(close(shot.pixelColor(shot.width() - 1, shot.height() - 1), page, 2));
        // The green tint inside, left of the icon.
        const QColor tint(qRound(page.red() + (0x69 - page.red()) * 0.15), qRound(page.green() + (0xF0 - page.green()) * 0.15),
                          qRound(page.blue() + (0xAE - page.blue()) * 0.15));
        // The icon starts half a chip height from the left, so 4 pixels before that, at mid
        // height, there is tint alone.
        const QColor inside = shot.pixelColor(VoiceMatchChip::kHeight / 2 - 4, VoiceMatchChip::kHeight / 2);
        QVERIFY2(close(inside, tint, 3), qPrintable(inside.name() + " expected " + tint.name()));
        // The icon and the name in green accent: both halves carry it.
        const auto inked = [&](int from, int to) {
            // Looks for one pixel near the accent green between two columns. The wide tolerance of
            // 40 accepts pixels softened at the edges of strokes.
            for (int y = 0; y < shot.height(); ++y)
                for (int x = from; x < to; ++x)
                    if (close(shot.pixelColor(x, y), VoiceMatchChip::kGreen, 40))
                        return true;
            return false;
        };
        const int iconEnd = VoiceMatchChip::kHeight / 2 + VoiceMatchChip::kIconSize;
        QVERIFY(inked(VoiceMatchChip::kHeight / 2, iconEnd));
        // Starts 4 pixels after the icon, so the icon's own pixels cannot count as text, and ends
        // before the rounded right end.
        QVERIFY(inked(iconEnd + 4, shot.width() - VoiceMatchChip::kHeight / 2));
    }

    void voiceOffShowsTheCommandsAndNoTest()
    {
        World w;
        w.open();
        QCOMPARE(w.find<QLabel>("onOff")->text(), QStringLiteral("OFF"));
        QVERIFY(w.find<QWidget>("wakeBanner"));
        QVERIFY(w.find<QWidget>("card_play"));
        // The button stays in place but is disabled, so the lookup must succeed here.
        QVERIFY(!w.find<QPushButton>("testButton")->isEnabled());
        QVERIFY(w.find<QLabel>("wakeBanner")->text().contains("パルボ"));
    }

    void theWakeBannerWithoutTheWakeWord()
    {
        World w;
        // False for the second argument makes the banner take the vh16 text in place of one that
        // names the wake word.
        w.recognizer->updateWakeWord(QStringLiteral("パルボ"), false);
        w.open();
        // The label is given HTML, so the expected text is escaped before the comparison.
        QCOMPARE(w.find<QLabel>("wakeBanner")->text(), l10n(&w.window).vh16().toHtmlEscaped());
    }

    void anUnavailableBackendShowsTheCauses()
    {
        World w;
        // Switched on but not available, with an error: this is the state in which the banner
        // takes the place of the cards.
        w.recognizer->publish([](VoiceState &s) {
            s.enabled = true;
            s.lastError = QStringLiteral("WASAPI起動失敗:\nno device");
        });
        w.open();
        QVERIFY(w.find<QWidget>("unavailableBanner"));
        QVERIFY(!w.find<QWidget>("card_play"));
        // The message must arrive whole, line break included, in one label.
        QVERIFY(labelTexts(w.dialog).contains(QStringLiteral("WASAPI起動失敗:\nno device")));
    }

    void turningVoiceOffEndsTheTest()
    {
        World w;
        w.openTestWhileListening();
        QVERIFY(w.dialog->testMode());
        QVERIFY(w.find<QWidget>("testPanel"));
        QVERIFY(labelTexts(w.dialog).contains(l10n(&w.window).vh10()));
        // The scripted recognizer clears just `enabled`, while `listening` and `available` stay
        // true. Ending the test must therefore hang on the switch alone.
        w.find<PalvoSwitch>("voiceSwitch")->click();
        QCOMPARE(w.recognizer->enables, 1);
        QVERIFY(!w.dialog->testMode());
        QVERIFY(w.find<QWidget>("card_play"));
    }

    void aliasesTurnEvery2200ms()
    {
        World w;
        w.open();
        QWidget *card = w.find<QWidget>("card_play");
        auto *line = card->findChild<AliasMarquee *>();
        QCOMPARE(line->current(), QStringLiteral("さいせい"));
        w.clock.advanceMs(2199);
        QCOMPARE(line->current(), QStringLiteral("さいせい"));
        w.clock.advanceMs(1);
        QCOMPARE(line->current(), QStringLiteral("スタート"));
        // One jump over three turns. The play card has four aliases, so from the second one this
        // passes the third and fourth and comes back to the first.
        w.clock.advanceMs(2200 * 3);
        QCOMPARE(line->current(), QStringLiteral("さいせい")); // wrapped round
        // The mirror card has no aliases, and so it has no turning line either.
        QVERIFY(!w.find<QWidget>("card_mirror")->findChild<AliasMarquee *>());
    }

    // The old alias leaves upwards as the new one comes in from below: just
    // after a step the line still looks as before, 480 ms later as a line that
    // starts at the new alias, and in between like neither.
    void aliasesSlideUpwardsIntoPlace()
    {
        FakeClock clock;
        QWidget back;
        back.setStyleSheet(QStringLiteral("background: black;"));
        back.resize(120, AliasMarquee::kLineHeight);
        AliasMarquee line({QStringLiteral("さいせい"), QStringLiteral("スタート")}, clock, &back);
        // Starts with the alias that `line` reaches after one step, so its picture at rest serves
        // as the target to compare with.
        AliasMarquee later({QStringLiteral("スタート"), QStringLiteral("さいせい")}, clock, &back);
        for (AliasMarquee *m : {&line, &later})
            m->setGeometry(0, 0, 120, AliasMarquee::kLineHeight);
        const auto shot = [](AliasMarquee &m) { return m.grab().toImage(); };
        // Both pictures are taken before the clock moves, since the two lines share it and would
        // turn together.
        const QImage first = shot(line), second = shot(later);
        // If the two aliases looked alike, the picture comparisons further down would mean
        // nothing.
        QVERIFY(first != second);
        QCOMPARE(line.slide(), 1.0); // the first alias at rest

        clock.advanceMs(AliasMarquee::kStepMs);
        QCOMPARE(line.current(), QStringLiteral("スタート"));
        QCOMPARE(line.previous(), QStringLiteral("さいせい"));
        // The new alias is already the current one, but the slide stands at its start, so the
        // picture is still that of the old alias.
        QCOMPARE(line.slide(), 0.0);
        QCOMPARE(shot(line), first);
        clock.advanceMs(AliasMarquee::kSlideMs / 2);
        // With a cubic ease-out, half the time gives 1 - 0.5³ = 0.875.
        QVERIFY(qAbs(line.slide() - 0.875) < 1e-9); // eased out: most of the way at half time
        const QImage between = shot(line);
        QVERIFY(between != first && between != second);
        clock.advanceMs(AliasMarquee::kSlideMs / 2);
        QCOMPARE(shot(line), second);
    }

    // The help lies on a black barrier at 65 % over the whole window: presses
    // there close it and never reach the page; the dialog keeps 32 from the
    // edges and at most 640 wide.
    void theHelpOpensOnABarrier_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        // (900 - 640) / 2 = 130. In the narrow window 500 - 64 = 436 is below the limit, so the
        // margin of 32 decides.
        QTest::newRow("wide") << QSize(900, 900) << 130 << 640;
        QTest::newRow("narrow") << QSize(500, 700) << 32 << 436;
    }
    void theHelpOpensOnABarrier()
    {
        QFETCH(QSize, window);
        QFETCH(int, left);
        QFETCH(int, width);
        World w;
        w.window.resize(window);
        w.window.setStyleSheet(QStringLiteral("QPushButton#below { background: white; border: none; }"));
        auto *below = new QPushButton(&w.window);
        below->setObjectName(QStringLiteral("below"));
        below->setGeometry(4, 4, 20, 20);
        below->show();
        int pressed = 0;
        connect(below, &QPushButton::pressed, this, [&] { ++pressed; });
        // The small button is passed as the anchor, yet the barrier has to cover the whole window
        // and not just the button.
        QPointer<ModalBarrier> barrier = showVoiceHelpDialog(w.deps(), below);
        QVERIFY(barrier);
        QCOMPARE(barrier->geometry(), QRect(QPoint(0, 0), window));
        // 65 % of 255 is 165.75, rounded to 166.
        QCOMPARE(barrier->barrierColor(), QColor(0, 0, 0, 166));
        auto *dialog = barrier->findChild<VoiceHelpDialog *>();
        QCOMPARE(dialog->geometry().left(), left);
        QCOMPARE(dialog->geometry().width(), width);
        QCOMPARE(dialog->geometry(), dialog->placement(window));
        QCOMPARE(w.window.childAt(10, 10), barrier.data());
        // The white button shows through dimmed.
        QCOMPARE(w.window.grab().toImage().pixelColor(10, 10), QColor(89, 89, 89));

        // A click on the dialog's own ground must not count as one on the barrier around it, so
        // the help stays open.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(40, 40));
        // A deferred deletion waits for the event loop. Sending these events by hand makes the
        // next check tell a barrier that stays from one that is merely waiting to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(barrier);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(10, 10));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!barrier);
        // The click landed right above the button, so a count of zero shows that closing did not
        // pass the press on to the page.
        QCOMPARE(pressed, 0);

        // The header's close button closes it too.
        barrier = showVoiceHelpDialog(w.deps(), below);
        QPushButton *close = nullptr;
        // More than one button may carry this name during a rebuild; the visible one is the one a
        // user could press.
        for (QPushButton *b : barrier->findChildren<QPushButton *>(QStringLiteral("closeButton")))
            if (b->isVisibleTo(barrier))
                close = b;
        QVERIFY(close);
        close->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!barrier);
    }

    void hintSwitchesStoreBeforeTheyTakeEffect()
    {
        World w;
        w.open();
        BoolState &tips = w.scope.get(voiceCommandTipsEnabledProvider);
        QVERIFY(tips.value());
        w.find<PalvoSwitch>("tipsSwitch")->click();
        QVERIFY(QTest::qWaitFor([&] { return !tips.value(); }, 5000));
        // Read as soon as the setting has changed, with no further wait, so the store must have
        // been finished by then.
        QCOMPARE(await(w.scope.get(appDatabaseProvider).getSetting("voice_command_tips_enabled")).value(),
                 std::optional<QString>("false"));
        // A store that fails keeps the switch and the state.
        await(w.scope.get(appDatabaseProvider).close());
        QCheckBox *feedback = w.find<PalvoSwitch>("feedbackSwitch");
        BoolState &mark = w.scope.get(voiceFeedbackOverlayEnabledProvider);
        // The message is expected as well as silenced: QTest fails the test if it does not appear.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("hint switch not stored"));
        feedback->click();
        // The click flips the switch at first, and it returns to checked once the store has
        // failed. It is looked up anew on each try, since it may be rebuilt meanwhile.
        QVERIFY(QTest::qWaitFor([&] { return w.find<PalvoSwitch>("feedbackSwitch")->isChecked(); }, 5000));
        QVERIFY(mark.value());
    }
};

QTEST_MAIN(TestVoiceHelp)
#include "tst_voice_help.moc"
