/*
 * Drives the two voice overlays with a scripted recognizer and a fake clock, then reads back their
 * phase, look, geometry and painted regions. Tests that need live overlays build their own Page,
 * which lays both of them over one button. Recognizer state is pushed in by publish and hearLevel,
 * spotted words by hear, and advancing the clock runs animations and time-outs, so limits can be
 * checked to the millisecond. Painting still goes through the real event loop, so tests that look
 * at it must process events before they count.
 */
#include "../../../support/fake_clock.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "features/settings/model/settings_state.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/voice/view/voice_feedback_overlay.h"
#include "features/voice/view/wake_attention_overlay.h"

#include <QPaintEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers with an empty list in a future that is already finished, so the recognizer can be built
// without audio hardware and nothing has to be waited for.
class NoMicrophones final : public MicrophoneList
{
public:
    QFuture<QList<AudioDeviceInfo>> inputDevices() override { return QtFuture::makeReadyFuture(QList<AudioDeviceInfo>()); }
};

// The recognizer's state and events as the test sets them.
class ScriptedRecognizer final : public VoiceRecognizer
{
public:
    using VoiceRecognizer::VoiceRecognizer;
    void publish(bool enabled, bool available)
    {
        // Starts from the current state, so a sound level set earlier is carried over and only the
        // two flags change.
        VoiceState next = state();
        next.enabled = enabled;
        next.available = available;
        setState(next);
    }
    // One chunk of sound heard, as the backend reports it.
    void hearLevel(double level)
    {
        VoiceState next = state();
        next.soundLevel = level;
        next.receivingAudio = true;
        setState(next);
    }
};

// The regions a widget was painted in.
class PaintLog : public QObject
{
public:
    // Declare a log after the Page it watches: it is then destroyed first, and Qt drops the filter
    // with it.
    explicit PaintLog(QWidget *watched) { watched->installEventFilter(this); }
    QList<QRegion> regions;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        // False hands the event on, so the widget still paints; true would swallow the very paint
        // being recorded.
        return false;
    }
};

// A page with a button under the overlays.
struct Page
{
    // The order of the members matters. Each is built from those above it: folders from root, db
    // from folders, the recognizer from db and microphones. Destruction runs backwards, so page
    // deletes its child widgets while the recognizer and clock they were given still exist.
    QTemporaryDir root;
    FixedStandardFolders folders{root.path()};
    MemoryPreferences preferences;
    AppDatabase db{folders, preferences};
    NoMicrophones microphones;
    ScriptedRecognizer recognizer{db, microphones, voiceLocaleConfigFor(SpeechLocale::ja)};
    FakeClock clock;
    BoolState feedbackSetting{true};
    QWidget page;
    QPushButton *button = new QPushButton(QStringLiteral("below"), &page);
    VoiceFeedbackOverlay *feedback = nullptr;
    WakeAttentionOverlay *wake = nullptr;

    Page()
    {
        page.resize(800, 600);
        // The button fills the page, so a click that passes an overlay lands on it, and a redraw
        // of what lies below shows up as its paint event.
        button->setGeometry(0, 0, 800, 600);
        feedback = new VoiceFeedbackOverlay(feedbackSetting, recognizer, clock, &page);
        wake = new WakeAttentionOverlay(recognizer, clock, &page);
        // Shown last, because Qt shows existing children with their parent, while a child added to
        // a visible parent stays hidden until it is shown itself.
        page.show();
    }
    // The id travels as text, for example 0 becomes "#kws:0"; callers pass kWakeWordId or a
    // VoiceCommand cast to int.
    void hear(int id) { recognizer.handleKwsResult(QStringLiteral("#kws:%1").arg(id)); }
};

using Phase = WakeAttentionOverlay::Phase;

} // namespace

class TestVoiceOverlays : public QObject
{
    Q_OBJECT
private slots:
    // Each row after the first turns off one of the three conditions, so a failing row names the
    // condition that was ignored.
    void theListeningDot_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("shown");
        QTest::newRow("all on") << true << true << true << true;
        QTest::newRow("setting off") << false << true << true << false;
        QTest::newRow("voice off") << true << false << true << false;
        QTest::newRow("backend unavailable") << true << true << false << false;
    }
    void theListeningDot()
    {
        QFETCH(bool, setting);
        QFETCH(bool, enabled);
        QFETCH(bool, available);
        QFETCH(bool, shown);
        Page p;
        // Set after the overlay exists, so the overlay has to follow a change and not just read
        // the setting when built.
        p.feedbackSetting.set(setting);
        p.recognizer.publish(enabled, available);
        QCOMPARE(p.feedback->dotShown(), shown);
        // A 26 pixel square, 14 from the left and bottom edges: its top is 600 - 14 - 26 = 560.
        // The rows with a hidden dot expect the same place.
        QCOMPARE(p.feedback->dotRect(), QRect(14, 600 - 14 - 26, 26, 26));
        QCOMPARE(p.clock.activeCount(), shown ? 1 : 0); // no frames while hidden
    }

    // Sound streaming in changes the level a hundred times a second: the page
    // below, with its video, is never drawn again for it, and the layer only
    // where its dot stands when the dot comes, goes or pulses.
    void theDotCostsNothingWhileSoundStreams()
    {
        Page p;
        // A window that is not exposed gets no paint events, and the counts below would then prove
        // nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&p.page));
        PaintLog layer(p.feedback), below(p.button);
        p.recognizer.publish(true, true);
        QTRY_VERIFY(!layer.regions.isEmpty());
        const QRect dot = p.feedback->dotRect();
        // An empty log passes too, so each use comes after a wait for at least one painted region.
        const auto allInDot = [&] {
            for (const QRegion &r : layer.regions)
                if (!QRegion(dot).contains(r.boundingRect()))
                    return false;
            return true;
        };
        QVERIFY(allInDot());
        // Lets paints still queued from the dot's appearance run now; otherwise they would be
        // counted against the stream.
        QCoreApplication::processEvents();
        layer.regions.clear();
        below.regions.clear();

        // The level runs from -1.0 to 8.6 and differs from one chunk to the next. Processing
        // events each round keeps Qt from merging many update requests into one paint. The clock
        // stands still, so no pulse frame is due.
        for (int i = 0; i < 500; ++i) {
            p.recognizer.hearLevel(-1 + (i % 97) / 10.0);
            QCoreApplication::processEvents();
        }
        QCOMPARE(layer.regions.size(), 0);
        QCOMPARE(below.regions.size(), 0);

        // The pulse's frames draw the dot, and nothing beyond it.
        p.clock.advanceMs(40);
        QTRY_VERIFY(!layer.regions.isEmpty());
        QVERIFY(allInDot());
        // The button may be redrawn under the dot but nowhere else. It starts at the page's
        // origin, so its regions need no mapping.
        for (const QRegion &r : below.regions)
            QVERIFY(QRegion(dot).contains(r.boundingRect()));
        // Hidden: the dot's place once, then nothing more per chunk.
        p.feedbackSetting.set(false);
        QCoreApplication::processEvents();
        layer.regions.clear();
        below.regions.clear();
        for (int i = 0; i < 50; ++i) {
            p.recognizer.hearLevel(i / 10.0);
            QCoreApplication::processEvents();
        }
        QCOMPARE(layer.regions.size(), 0);
        QCOMPARE(below.regions.size(), 0);
    }

    // The pulse rises evenly for 1400 ms and falls for as long: 700 ms gives 0.5, 1400 gives 1.0,
    // and 1050 ms into the way back leaves 1 - 1050/1400 = 0.25.
    void theDotPulsesBackAndForth()
    {
        Page p;
        p.recognizer.publish(true, true);
        QCOMPARE(p.feedback->pulse(), 0.0);
        p.clock.advanceMs(700);
        QCOMPARE(p.feedback->pulse(), 0.5);
        p.clock.advanceMs(700);
        QCOMPARE(p.feedback->pulse(), 1.0);
        p.clock.advanceMs(1050);
        QCOMPARE(p.feedback->pulse(), 0.25);
    }

    void aCommandWhileIdleShowsNothing()
    {
        Page p;
        p.recognizer.updateWakeWord(QStringLiteral("パルボ"), false);
        p.hear(0);
        QCOMPARE(p.wake->phase(), Phase::idle);
    }

    // The second wake comes at 3000 ms, so closing starts at 8000 instead of 5000, and idle
    // follows 260 ms later.
    void aWakeAloneClosesAfterFiveSeconds()
    {
        Page p;
        p.hear(kWakeWordId);
        QCOMPARE(p.wake->phase(), Phase::listening);
        QCOMPARE(p.wake->look().symbol, QString::fromUtf16(u"\U0001F442"));
        p.clock.advanceMs(3000);
        p.hear(kWakeWordId); // restarts the 5 s and the appear animation
        QCOMPARE(p.wake->bubbleScale(), 0.0);
        p.clock.advanceMs(4999);
        QCOMPARE(p.wake->phase(), Phase::listening);
        QCOMPARE(p.wake->bubbleScale(), 1.0);
        p.clock.advanceMs(1);
        QCOMPARE(p.wake->phase(), Phase::closing);
        p.clock.advanceMs(259);
        QCOMPARE(p.wake->phase(), Phase::closing);
        p.clock.advanceMs(1);
        QCOMPARE(p.wake->phase(), Phase::idle);
        // Counts everything on the clock, so the bubble must leave no timer behind; the dot adds
        // none, as voice was never published as enabled.
        QCOMPARE(p.clock.activeCount(), 0);
    }

    void aCommandShowsWhatWasUnderstoodThenShrinks()
    {
        Page p;
        p.hear(kWakeWordId);
        p.clock.advanceMs(1000);
        p.hear(int(VoiceCommand::mirror));
        QCOMPARE(p.wake->phase(), Phase::resolved);
        QCOMPARE(p.wake->look().text, QStringLiteral("みぎひだり"));
        QCOMPARE(p.wake->look().fill, QColor(0x8C, 0xE9, 0x9A));
        p.clock.advanceMs(699);
        QCOMPARE(p.wake->phase(), Phase::resolved);
        p.clock.advanceMs(1);
        QCOMPARE(p.wake->phase(), Phase::closing);
        // Shrinking, it shows the ear again.
        QCOMPARE(p.wake->look().symbol, QString::fromUtf16(u"\U0001F442"));
        // The command came at 1000 ms, was shown for 700 and shrank for 260, so the bubble is idle
        // at 1960. The next step runs on to 6960, well past 5000.
        p.clock.advanceMs(260);
        QCOMPARE(p.wake->phase(), Phase::idle);
        p.clock.advanceMs(5000); // the time-out of the wake never fires
        QCOMPARE(p.wake->phase(), Phase::idle);
    }

    // The first close would end at 5260 ms. The new wake comes at 5100 and the last check at 5300,
    // so a close left running would have made the phase idle.
    void aWakeDuringTheCloseBringsTheBubbleBack()
    {
        Page p;
        p.hear(kWakeWordId);
        p.clock.advanceMs(5000);
        QCOMPARE(p.wake->phase(), Phase::closing);
        p.clock.advanceMs(100);
        p.hear(kWakeWordId);
        QCOMPARE(p.wake->phase(), Phase::listening);
        p.clock.advanceMs(200); // when the interrupted close would have ended
        QCOMPARE(p.wake->phase(), Phase::listening);
    }

    void everyCommandHasItsOwnLook()
    {
        // Walks the whole command list, so a command added there without a symbol, text or valid
        // colour fails here under its name.
        for (VoiceCommand c : allVoiceCommands()) {
            const WakeAttentionOverlay::Look look = WakeAttentionOverlay::commandLook(c);
            QVERIFY2(!look.symbol.isEmpty() && !look.text.isEmpty() && look.fill.isValid(), qPrintable(nameOf(c)));
        }
        QCOMPARE(WakeAttentionOverlay::commandLook(VoiceCommand::play).text, QStringLiteral("さいせい!"));
        QCOMPARE(WakeAttentionOverlay::commandLook(VoiceCommand::cameraStop).text, QStringLiteral("ろくが おわり"));
    }

    void clicksReachTheWidgetBelowInEveryPhase()
    {
        Page p;
        p.recognizer.publish(true, true);
        const QPoint centre(400, 300);
        const QPoint dot = p.feedback->dotRect().center();
        // QWidget::childAt passes over widgets that are transparent to the mouse, so getting the
        // button back shows that both overlays let clicks through. A failed QCOMPARE only leaves
        // the lambda; the test is marked failed but runs on.
        const auto check = [&] {
            QCOMPARE(p.page.childAt(centre), p.button);
            QCOMPARE(p.page.childAt(dot), p.button);
        };
        check();
        p.hear(kWakeWordId);
        check();
        p.hear(int(VoiceCommand::play));
        check();
        p.clock.advanceMs(700);
        QCOMPARE(p.wake->phase(), Phase::closing);
        check();
        // A child the page adds later still lies below the overlays.
        auto *late = new QPushButton(&p.page);
        late->setGeometry(0, 0, 800, 600);
        late->show();
        QCoreApplication::processEvents();
        // Qt puts a new child on top, at the end of the list, so the overlay must have raised
        // itself again by now.
        QVERIFY(p.page.children().indexOf(p.wake) > p.page.children().indexOf(late));
    }
};

// Widgets need the QApplication this macro creates.
QTEST_MAIN(TestVoiceOverlays)
#include "tst_voice_overlays.moc"
