/*
 * Exercises the voice command tip of a push button: its text, when it opens and closes, where it
 * sits and how it looks while it moves. `Window` builds what the tip reads (interface language,
 * chosen speech language, availability, the tips setting and a fake clock). The tests send enter,
 * leave and press events to the control, advance the clock and read the bubble back, so limits
 * such as 4999 against 5000 ms are exact. The drawing test alone waits for the real window and
 * reads pixels from the screen.
 */
#include "../../../support/fake_clock.h"
#include "../../../shell/app_test_support.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "features/settings/model/settings_state.h"
#include "features/voice/model/voice_locales.h"
#include "features/voice/view/voice_command_tip.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>

namespace {

// A window with a control in the given interface language.
struct Window
{
    // Declaration order matters: `locale` is built on `store`, and members are destroyed in
    // reverse, so `window` and its child control go before the clock, the setting and the locale
    // objects handed to the tips.
    MemoryAppLocaleStore store;
    LocaleController locale{store};
    // Held by pointer because it can be built only after the constructor has awaited the stored
    // locale; `config` and `available` depend on it in turn.
    std::unique_ptr<ResolvedLocale> resolved;
    SpeechLocaleState chosen;
    std::unique_ptr<ActiveVoiceLocaleConfig> config;
    std::unique_ptr<VoiceFeatureAvailability> available;
    FakeClock clock;
    BoolState tipsEnabled{true};
    QWidget window;
    QPushButton *control = new QPushButton(QStringLiteral("play"), &window);

    // The default x of 370 puts the middle of the 60 wide control at 400, the centre of the 800
    // wide window.
    explicit Window(const QString &ui, int x = 370) : store(ui)
    {
        await(locale.restore());
        resolved = std::make_unique<ResolvedLocale>(locale);
        config = std::make_unique<ActiveVoiceLocaleConfig>(*resolved, chosen);
        available = std::make_unique<VoiceFeatureAvailability>(*resolved);
        installLocalizations(&window, &locale);
        window.resize(800, 600);
        control->setGeometry(x, 500, 60, 40);
        window.show();
    }
    VoiceCommandTip *tip(QList<VoiceCommand> commands)
    {
        return new VoiceCommandTip(control, std::move(commands), tipsEnabled, *available, *config, clock);
    }
    // sendEvent() delivers before it returns, so a test can look at the bubble on the next line
    // without a real pointer.
    void enter() { QCoreApplication::sendEvent(control, new QEnterEvent(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5))); }
    void leave()
    {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(control, &e);
    }
};

QStringList shownLines(const VoiceCommandTip &tip)
{
    QStringList out;
    // Without a bubble the list stays empty, so a tip that failed to open shows up as a mismatch.
    if (tip.bubble())
        for (const QLabel *l : tip.bubble()->findChildren<QLabel *>(QStringLiteral("tipLine")))
            out << l->text();
    return out;
}

} // namespace

class TestVoiceCommandTip : public QObject
{
    Q_OBJECT
private slots:
    void linesFollowTheActiveVoiceLanguage_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<bool>("englishChosen");
        QTest::addColumn<QStringList>("playPause");
        QTest::addColumn<QStringList>("ab");
        QTest::newRow("Japanese") << "ja" << false << QStringList{"「パルボ、さいせい」", "「パルボ、とめて」"}
                                  << QStringList{"「パルボ、ここから」", "「パルボ、ここまで」", "「パルボ、クリア」"};
        // The brackets stay Japanese with the interface, while the wake name and the phrases
        // follow the chosen voice language.
        QTest::newRow("Japanese UI, English voice")
            << "ja" << true << QStringList{"「Palvo、play」", "「Palvo、stop」"}
            << QStringList{"「Palvo、from here」", "「Palvo、to here」", "「Palvo、clear loop」"};
    }
    void linesFollowTheActiveVoiceLanguage()
    {
        QFETCH(QString, ui);
        QFETCH(bool, englishChosen);
        QFETCH(QStringList, playPause);
        QFETCH(QStringList, ab);
        Window w(ui);
        if (englishChosen)
            w.chosen.set(SpeechLocale::enUs);
        using C = VoiceCommand;
        VoiceCommandTip *play = w.tip({C::play, C::stop});
        QCOMPARE(play->lines(), playPause);
        // A second tip now shares the control; shownLines() below reads just the bubble that
        // belongs to `play`.
        QCOMPARE(w.tip({C::fromHere, C::toHere, C::clearAb})->lines(), ab);
        w.enter();
        QCOMPARE(shownLines(*play), playPause);
    }

    void restingShowsFiveSecondsAndLeavingCloses()
    {
        Window w("ja");
        VoiceCommandTip *tip = w.tip({VoiceCommand::play});
        w.enter();
        QVERIFY(tip->bubble());
        w.clock.advanceMs(4999);
        QVERIFY(tip->bubble() && !tip->closing());
        w.clock.advanceMs(1);
        // At 5000 ms the bubble starts to close but still exists; it is gone after the 180 ms
        // fade.
        QVERIFY(tip->closing());
        w.clock.advanceMs(180);
        QVERIFY(!tip->bubble());
        // Back again: a fresh bubble and a fresh 5 s.
        w.enter();
        QVERIFY(tip->bubble());
        w.leave();
        QVERIFY(tip->closing());
        w.clock.advanceMs(180);
        QVERIFY(!tip->bubble());
    }

    void aLongPressOpensItAndThePressStillReachesTheControl()
    {
        Window w("ja");
        VoiceCommandTip *tip = w.tip({VoiceCommand::play});
        int clicks = 0;
        connect(w.control, &QPushButton::clicked, this, [&] { ++clicks; });
        QTest::mousePress(w.control, Qt::LeftButton);
        w.clock.advanceMs(499);
        QVERIFY(!tip->bubble());
        w.clock.advanceMs(1);
        QVERIFY(tip->bubble());
        // The tip opened at 500 ms while the button was down, and the release must still complete
        // the click.
        QTest::mouseRelease(w.control, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    // Voice control works only in a Japanese interface: elsewhere a control
    // teaches nothing, whether the pointer rests on it or it is held.
    void noTipWhereVoiceControlIsOff_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::newRow("German") << "de";
        QTest::newRow("English") << "en";
        QTest::newRow("Korean") << "ko";
    }
    void noTipWhereVoiceControlIsOff()
    {
        QFETCH(QString, ui);
        Window w(ui);
        VoiceCommandTip *tip = w.tip({VoiceCommand::play, VoiceCommand::stop});
        w.enter();
        QTest::mousePress(w.control, Qt::LeftButton);
        // Twice the 500 ms of a long press, so hovering and holding have both had their chance.
        w.clock.advanceMs(1000);
        QTest::mouseRelease(w.control, Qt::LeftButton);
        QVERIFY(!tip->bubble());
        QVERIFY(!w.window.findChild<QLabel *>(QStringLiteral("tipLine")));
        // No pending timer means the press was turned away at once, not when its time ran out.
        QCOMPARE(w.clock.activeCount(), 0);
    }

    void theSettingDecidesAtEachEvent()
    {
        Window w("ja");
        VoiceCommandTip *tip = w.tip({VoiceCommand::play});
        // Set after the tip was built, so a value read once in the constructor would fail this
        // test.
        w.tipsEnabled.set(false);
        w.enter();
        QTest::mousePress(w.control, Qt::LeftButton);
        w.clock.advanceMs(1000);
        QVERIFY(!tip->bubble());
        QCOMPARE(w.clock.activeCount(), 0);
        QTest::mouseRelease(w.control, Qt::LeftButton);
        w.tipsEnabled.set(true);
        w.enter();
        QVERIFY(tip->bubble());
    }

    void placementStaysInsideTheWindow_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("left");
        // The bubble is 260 wide, so half of it lies left of the control's centre at 400, giving
        // 270.
        QTest::newRow("centred over the control") << 370 << 400 - 130;
        // The control's centre is at 30, which would put the left edge at -100; the margin of 8
        // holds it.
        QTest::newRow("near the left edge") << 0 << 8;
        // Centred on 790 the bubble would end at 920. Its left edge is held at 532, so it ends at
        // 792, 8 short of the window's edge.
        QTest::newRow("near the right edge") << 760 << 800 - 268;
    }
    void placementStaysInsideTheWindow()
    {
        QFETCH(int, x);
        QFETCH(int, left);
        Window w("ja", x);
        VoiceCommandTip *tip = w.tip({VoiceCommand::play});
        w.enter();
        QCOMPARE(tip->bubble()->geometry().left(), left);
        QCOMPARE(tip->bubble()->width(), 260);
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge,
        // 10 above the control's top at 500.
        QCOMPARE(tip->bubble()->geometry().bottom() + 1, 500 - 10);
        QVERIFY(tip->bubble()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Moving the control leaves the bubble where it opened.
        const QRect opened = tip->bubble()->geometry();
        w.control->move(100, 100);
        QCOMPARE(tip->bubble()->geometry(), opened);
    }

    // An elastic ease-out of period 0.4 overshoots to 1.25 at a fifth of the run
    // and is back at 1 at half of it; the close runs the value back to 0.
    void theBubbleSpringsUpAndFadesOut_data()
    {
        // -1 means the pointer stays; `atMs` counts from the opening in either case.
        QTest::addColumn<int>("leaveAtMs");
        QTest::addColumn<int>("atMs");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("scale");
        QTest::newRow("opening starts small and clear") << -1 << 0 << 0.0 << 0.4;
        // 56 ms is a fifth of the 280 ms opening. Opacity follows time and is 0.2; the elastic
        // value 1.25 gives a scale of 0.4 + 0.6 * 1.25 = 1.15.
        QTest::newRow("overshoot") << -1 << 56 << 0.2 << 1.15;
        QTest::newRow("back at full size") << -1 << 140 << 0.5 << 1.0;
        QTest::newRow("open") << -1 << 280 << 1.0 << 1.0;
        QTest::newRow("still open") << -1 << 2000 << 1.0 << 1.0;
        QTest::newRow("half closed") << 300 << 390 << 0.5 << 1.0;
        // Left at 140 ms, the run stands at 0.5 and the close takes its full 180 ms from there, so
        // 90 ms later it is at 0.25. The elastic curve gives 1.125 there, a scale of 1.075.
        QTest::newRow("closed while opening") << 140 << 230 << 0.25 << 0.4 + 0.6 * (1 + std::pow(2, -2.5) * std::sin(0.75 * M_PI));
    }
    void theBubbleSpringsUpAndFadesOut()
    {
        QFETCH(int, leaveAtMs);
        QFETCH(int, atMs);
        QFETCH(double, opacity);
        QFETCH(double, scale);
        Window w("ja");
        VoiceCommandTip *tip = w.tip({VoiceCommand::play});
        w.enter();
        if (leaveAtMs >= 0) {
            w.clock.advanceMs(leaveAtMs);
            w.leave();
            w.clock.advanceMs(atMs - leaveAtMs);
        } else {
            w.clock.advanceMs(atMs);
        }
        QVERIFY(tip->bubble());
        QVERIFY2(qAbs(tip->bubbleOpacity() - opacity) < 1e-6, qPrintable(QString::number(tip->bubbleOpacity())));
        QVERIFY2(qAbs(tip->bubbleScale() - scale) < 1e-6, qPrintable(QString::number(tip->bubbleScale())));
    }

    // What reaches the screen: nothing at the start of the run; at rest the
    // orange gradient, and a soft shadow just under the bubble that fades out
    // within a few sigma.
    void theBubbleIsDrawnWithItsGradientAndShadow()
    {
        Window w("ja");
        // A page style must not paint over the shadow, nor the bubble's labels over its fill.
        w.window.setStyleSheet(QStringLiteral("QWidget { background: white; }"));
        w.control->setGeometry(370, 560, 60, 40);
        VoiceCommandTip *tip = w.tip({VoiceCommand::play});
        w.enter();
        const QRect box = tip->bubble()->geometry();
        // Inside the bubble even at its starting scale, about its bottom centre.
        const QPoint inside(box.center().x() + 30, box.bottom() - box.height() / 5);
        // The screen grabs below need the window to be really on display.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.repaint();
        QCOMPARE(w.window.screen()->grabWindow(w.window.winId()).toImage().pixelColor(inside), QColor(Qt::white));

        w.clock.advanceMs(VoiceCommandTip::kOpenMs);
        w.window.repaint();
        const QImage shot = w.window.screen()->grabWindow(w.window.winId()).toImage();
        QCOMPARE(shot.pixelColor(inside).red(), 255);
        QVERIFY(shot.pixelColor(inside).blue() < 0x50);
        const int bodyBottom = box.bottom() - 12; // the tail hangs below the body
        const QColor left = shot.pixelColor(box.left() + 20, bodyBottom - 4);
        const QColor right = shot.pixelColor(box.right() - 20, bodyBottom - 4);
        for (const QColor &c : {left, right}) {
            QVERIFY2(c.red() >= 250 && c.blue() < 0x50 && c.green() > 0x70 && c.green() < 0xB8,
                     qPrintable(c.name()));
        }
        // The gradient runs from a lighter orange on the left to a darker one on the right, which
        // shows mainly in green.
        QVERIFY2(left.green() > right.green() + 20, qPrintable(left.name() + " " + right.name()));
        const QColor under = shot.pixelColor(box.left() + 40, bodyBottom + 5);
        QVERIFY2(under.red() < 240 && under.red() > 180, qPrintable(under.name()));
        QCOMPARE(under.red(), under.blue()); // black shadow, not a tint
        QCOMPARE(shot.pixelColor(box.left() + 40, bodyBottom + 30), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(box.left() - 30, box.center().y()), QColor(Qt::white));
    }

    void removingTheControlRemovesItsBubbleAtOnce()
    {
        Window w("ja");
        VoiceCommandTip *tip = w.tip({VoiceCommand::play});
        w.enter();
        QPointer<QWidget> bubble = tip->bubble();
        QVERIFY(bubble);
        delete w.control;
        // No events are processed after the delete, so a bubble left to a deferred deletion would
        // still be alive here.
        QVERIFY(!bubble);
    }
};

QTEST_MAIN(TestVoiceCommandTip)
#include "tst_voice_command_tip.moc"
