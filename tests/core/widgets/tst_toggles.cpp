/*
 * Clicks the edit lock and kiosk buttons and checks that the stored state, the button's look and,
 * for the kiosk, the full-screen window agree. The kit's fakes are set up before the click and
 * read after it: what the PIN prompt answers, whether a store is held back or refused, what was
 * saved. The buttons live in the kit's host, while full screen acts on one window shared by all
 * tests, which init puts back to normal before each run. A refused store must leave everything as
 * it was and say so on the host's message bar. The last test covers the notice shown when editing
 * is locked.
 */
#include "kit_fakes.h"

#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/platform/platform.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/message_bar.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/toggles.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// Lets the enum travel through a QTest data column and come back with QFETCH.
Q_DECLARE_METATYPE(FakePinPrompt::Answer)

class TestToggles : public QObject
{
    Q_OBJECT
private:
    // A member, so that it lives as long as the test object: the platform services installed in
    // initTestCase are given its address.
    QWidget m_window;

private slots:
    void initTestCase()
    {
        m_window.resize(1024, 700);
        m_window.show();
        Platform::install(PlatformServices::qt(&m_window));
    }
    void init()
    {
        // Runs before each data row too. Leaving full screen may take the window system a moment,
        // so the next test waits until it has happened.
        m_window.showNormal();
        QTRY_VERIFY(!Platform::window().isFullScreen());
    }

    void editLockToggle_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<FakePinPrompt::Answer>("pin");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("lockedAfter");
        using A = FakePinPrompt::Answer;
        // With no PIN set the prompt is still consulted once, and its answer lets the unlock go
        // ahead.
        QTest::newRow("locked, no PIN set") << true << A::noPinSet << true << false;
        QTest::newRow("locked, right PIN") << true << A::right << true << false;
        QTest::newRow("locked, wrong PIN") << true << A::wrong << true << true;
        QTest::newRow("locked, cancelled") << true << A::cancelled << true << true;
        // The wrong answer is set on purpose: if locking did consult the prompt, the lock would
        // stay open and the row would fail.
        QTest::newRow("unlocked locks without asking") << false << A::wrong << false << true;
    }
    void editLockToggle()
    {
        QFETCH(bool, locked);
        QFETCH(FakePinPrompt::Answer, pin);
        QFETCH(bool, asked);
        QFETCH(bool, lockedAfter);
        FakeKit kit;
        kit.editLock.locked = locked;
        kit.pin.answer = pin;
        auto *toggle = new EditLockToggleButton(&kit.editLock, &kit.pin, std::nullopt, false, false, &kit.host);
        kit.host.show();
        IconWell *well = toggle->well();
        QTest::mouseClick(well, Qt::LeftButton, {}, well->rect().center());
        // The fake counts its calls, which tells a prompt that was skipped from one that was
        // answered.
        QCOMPARE(kit.pin.asked, asked ? 1 : 0);
        QCOMPARE(kit.editLock.locked, lockedAfter);
        // The look follows the lock.
        QCOMPARE(well->icon(), lockedAfter ? PalvoIcon::lock : PalvoIcon::unlock);
        QCOMPARE(well->tone(), lockedAfter ? WellTone::quiet : WellTone::caution);
        QCOMPARE(toggle->currentTooltip(),
                 lockedAfter ? QStringLiteral("Locked (tap to unlock)") : QStringLiteral("Unlocked (tap to lock)"));
    }

    void bareEditLockOnTheDarkBar()
    {
        FakeKit kit;
        kit.editLock.locked = false;
        auto *toggle = new EditLockToggleButton(&kit.editLock, &kit.pin, true, true, true, &kit.host);
        kit.host.show();
        // With these arguments the button has a bare icon and no well, the reverse of the previous
        // test, so clicks and looks go through bareIcon().
        QVERIFY(toggle->bareIcon() && !toggle->well());
        QCOMPARE(toggle->currentTooltip(), QStringLiteral("Unlocked (tap to lock)"));
        auto *view = toggle->bareIcon()->findChild<PalvoIconView *>();
        QCOMPARE(view->currentPath(), path(PalvoIcon::unlock, true));
        QTest::mouseClick(toggle->bareIcon(), Qt::LeftButton, {}, toggle->bareIcon()->rect().center());
        QVERIFY(kit.editLock.locked);
        // The view found before the click is read again: the same widget takes the new icon and
        // isn't replaced.
        QCOMPARE(view->icon(), PalvoIcon::lock);
    }

    void kioskTurnsOnInOrder()
    {
        FakeKit kit;
        // Stores now wait in pending until the test runs them, which opens a gap between the click
        // and the save.
        kit.kiosk.holdStores = true;
        auto *toggle = new KioskModeToggleButton(&kit.kiosk, std::nullopt, std::nullopt, false, false, &kit.host);
        kit.host.show();
        QCOMPARE(toggle->well()->tone(), WellTone::quiet);
        QCOMPARE(toggle->lineIcon()->icon(), PalvoLineIcon::fullscreen);
        QCOMPARE(toggle->iconColor(), QColor(0xFF757575));
        QCOMPARE(toggle->currentTooltip(), QStringLiteral("Normal screen (tap to stay full screen)"));

        QTest::mouseClick(toggle->well(), Qt::LeftButton, {}, toggle->well()->rect().center());
        QVERIFY(kit.kiosk.events.isEmpty()); // nothing shows before it is stored
        QVERIFY(!Platform::window().isFullScreen());
        QCOMPARE(toggle->well()->tone(), WellTone::quiet);
        // Runs the held store to its end. The entry is removed only afterwards, as removing it
        // destroys the function being called.
        kit.kiosk.pending.front()();
        kit.kiosk.pending.pop_front();
        // The order matters: the value is stored first and the state follows, so the button can't
        // show a mode that wasn't saved.
        QCOMPARE(kit.kiosk.events, QStringList({QStringLiteral("stored=1"), QStringLiteral("state=1")}));
        QCOMPARE(kit.kiosk.stored.value(QStringLiteral("kiosk_mode")), QStringLiteral("true"));
        QTRY_VERIFY(Platform::window().isFullScreen());

        QCOMPARE(toggle->well()->tone(), WellTone::done);
        QCOMPARE(toggle->lineIcon()->icon(), PalvoLineIcon::fullscreenExit);
        QCOMPARE(toggle->iconColor(), QColor(0xFF4CAF50));
        QCOMPARE(toggle->currentTooltip(), QStringLiteral("Full screen (tap for the normal screen)"));

        // With the hold lifted the store is done within the click, so the saved value can be read
        // straight away.
        kit.kiosk.holdStores = false;
        QTest::mouseClick(toggle->well(), Qt::LeftButton, {}, toggle->well()->rect().center());
        QCOMPARE(kit.kiosk.stored.value(QStringLiteral("kiosk_mode")), QStringLiteral("false"));
        QTRY_VERIFY(!Platform::window().isFullScreen());
        QCOMPARE(toggle->lineIcon()->icon(), PalvoLineIcon::fullscreen);
    }

    // A refused store is said on the window's bar and changes nothing: the
    // screen, the state and the button stay as stored, in either direction.
    void aRefusedKioskStoreIsSaidAndChangesNothing_data()
    {
        QTest::addColumn<bool>("on");
        // The column holds the state before the click, so turning on starts from false.
        QTest::newRow("turning on") << false;
        QTest::newRow("turning off") << true;
    }
    void aRefusedKioskStoreIsSaidAndChangesNothing()
    {
        QFETCH(bool, on);
        FakeKit kit;
        kit.kiosk.on = on;
        kit.kiosk.failWith = QStringLiteral("database or disk is full");
        auto *toggle = new KioskModeToggleButton(&kit.kiosk, QColor(Qt::white), true, true, true, &kit.host);
        kit.host.show();
        // This has to be registered before the click that logs the line; QTest also fails the test
        // if the message doesn't come.
        QTest::ignoreMessage(QtDebugMsg, "[Settings] kiosk mode failed (13): database or disk is full");
        QTest::mouseClick(toggle->bareIcon(), Qt::LeftButton, {}, toggle->bareIcon()->rect().center());
        QCOMPARE(kit.kiosk.on, on);
        QVERIFY(kit.kiosk.events.isEmpty());
        QVERIFY(kit.kiosk.stored.isEmpty());
        // False in both rows: the fake's state was set directly, so the window never went full
        // screen, and a refused store must not send it there.
        QCOMPARE(Platform::window().isFullScreen(), false);
        QCOMPARE(toggle->showsOn(), on);
        QCOMPARE(toggle->iconColor(), QColor(Qt::white)); // the bar's own tint wins
        QCOMPARE(toggle->lineIcon()->icon(), on ? PalvoLineIcon::fullscreenExit : PalvoLineIcon::fullscreen);
        MessageBar *bar = MessageBar::ofWindow(&kit.host);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("There is no room left on this device, so it wasn't saved. Free up some space and try again."));
    }

    // The lock's store refused: the button says so and still shows the stored lock.
    void aRefusedEditLockStoreIsSaidAndTheLockStays_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("unlocking") << true;
        QTest::newRow("locking") << false;
    }
    void aRefusedEditLockStoreIsSaidAndTheLockStays()
    {
        QFETCH(bool, locked);
        FakeKit kit;
        kit.editLock.locked = locked;
        kit.editLock.failWith = QStringLiteral("database or disk is full");
        auto *toggle = new EditLockToggleButton(&kit.editLock, &kit.pin, std::nullopt, false, false, &kit.host);
        kit.host.show();
        // Read before the click, so the comparison below shows that the tooltip hasn't changed.
        const QString tip = toggle->currentTooltip();
        QTest::ignoreMessage(QtDebugMsg, "[EditLock] edit lock failed (13): database or disk is full");
        IconWell *well = toggle->well();
        QTest::mouseClick(well, Qt::LeftButton, {}, well->rect().center());
        // One attempt did reach the lock, so its unchanged state comes from the refusal and not
        // from a click that went nowhere.
        QCOMPARE(kit.editLock.toggles, 1);
        QCOMPARE(kit.editLock.locked, locked);
        QCOMPARE(toggle->currentTooltip(), tip);
        QCOMPARE(well->icon(), locked ? PalvoIcon::lock : PalvoIcon::unlock);
        MessageBar *bar = MessageBar::ofWindow(&kit.host);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("There is no room left on this device, so it wasn't saved. Free up some space and try again."));
    }

    // The notice is an alert over the window: a white rounded surface, centred,
    // the text inside its padding and one Close button, over a dimmed barrier.
    void editLockedNotice()
    {
        FakeKit kit;
        kit.host.resize(900, 700);
        kit.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
        int closed = 0;
        ModalBarrier *notice = showEditLockedNotice(&kit.host, QStringLiteral("Add a playlist"), [&] { ++closed; });
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->parentWidget(), &kit.host);
        QCOMPARE(notice->geometry(), kit.host.rect());
        QWidget *card = notice->content();
        QCOMPARE(card->objectName(), QStringLiteral("editLockedNotice"));
        auto *text = card->findChild<QLabel *>(QStringLiteral("noticeText"));
        // The action's text is put into the sentence as given, capital letter included.
        QVERIFY(text->text().contains(QStringLiteral("To Add a playlist, turn off the edit lock")));
        const QList<QPushButton *> buttons = card->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Close"));
        QCOMPARE(card->geometry().center(), kit.host.rect().center());
        // The text keeps 24 px from the left, right and top. The bottom isn't narrowed, since the
        // card also holds the button.
        QVERIFY(card->rect().adjusted(24, 24, -24, 0).contains(text->geometry()));

        // The surface shows: white inside the card around its text, dimmed outside it.
        const QImage shot = kit.host.grab().toImage();
        // 10 px below the middle of the top edge lies within the 24 px padding and away from the
        // rounded corners, so neither text nor background can colour this pixel.
        QCOMPARE(shot.pixelColor(card->geometry().topLeft() + QPoint(card->width() / 2, 10)), QColor(Qt::white));
        const QColor outside = shot.pixelColor(card->geometry().topLeft() - QPoint(10, 10));
        // Only darker than the plain window colour is asked for, which leaves the strength of the
        // dimming open.
        QVERIFY(outside.lightness() < kit.host.palette().color(QPalette::Window).lightness());

        // The callback has run when the click returns, but the barrier is deleted later; the guard
        // shows when it's gone.
        QPointer<ModalBarrier> guard(notice);
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QCOMPARE(closed, 1);
        QTRY_VERIFY(!guard);
    }
};

QTEST_MAIN(TestToggles)
#include "tst_toggles.moc"
