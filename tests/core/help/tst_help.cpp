/*
 * Checks the help dialogs: their content, when they open by themselves, how they close and when
 * the "seen" flag is written. Most cases build a FakeKit, whose host widget acts as the window and
 * whose help object records settings and writes. They open a page on it with openPage() or press a
 * help button, then look for the dialog in the host's widget tree. Opening and closing take turns
 * of the event loop, so expected changes are polled with QTRY macros.
 */
#include "../widgets/kit_fakes.h"

#include "core/help/help.h"
#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/message_bar.h"
#include "core/widgets/modal_barrier.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace {

// Searches the whole tree below the window and drops hidden dialogs, since one that was closed may
// still exist as a child for a while. Use this where the number of open dialogs matters.
QList<HelpModal *> shownHelps(QWidget &window)
{
    QList<HelpModal *> shown = window.findChildren<HelpModal *>();
    shown.removeIf([](HelpModal *m) { return !m->isVisible(); });
    return shown;
}

// Looks at the first HelpModal in the tree and gives null when that one is hidden, without looking
// for a second.
HelpModal *openModal(QWidget &window)
{
    auto *m = window.findChild<HelpModal *>();
    return m && m->isVisible() ? m : nullptr;
}

// The page of a screen: the first-open rule runs when it is created.
QWidget *openPage(FakeKit &kit, HelpTopic topic)
{
    // The page belongs to the host, so a case may delete it early or leave it to the host. It is
    // made visible before the first-open rule is started, because a hidden page gets no help.
    auto *page = new QWidget(&kit.host);
    page->resize(kit.host.size());
    page->show();
    showHelpOnFirstOpen(page, &kit.help, topic);
    return page;
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT
private slots:
    void contentOfEachTopic_data()
    {
        QTest::addColumn<HelpTopic>("topic");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        // "headers" and "iconLines" are counts of the dialog's widgets, so adding or removing a
        // help line means changing the number here.
        QTest::addColumn<int>("headers");
        QTest::addColumn<int>("iconLines");
        QTest::newRow("library") << HelpTopic::library << "help_seen_library" << "Using the library" << 0 << 6;
        QTest::newRow("playlist") << HelpTopic::playlist << "help_seen_playlist" << "Using this list" << 0 << 5;
        QTest::newRow("player") << HelpTopic::player << "help_seen_player" << "Using the player" << 2 << 13;
    }
    void contentOfEachTopic()
    {
        QFETCH(HelpTopic, topic);
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(int, headers);
        QFETCH(int, iconLines);
        FakeKit kit;
        QCOMPARE(helpSeenKey(topic), key);
        const HelpContent content = helpContentFor(&kit.host, topic);
        QCOMPARE(content.title, title);
        QVERIFY(!content.lead.isEmpty());
        // The dialog is on the stack and has a parent. It is declared after the kit, so it is
        // destroyed first and takes itself off the host's child list before the host deletes its
        // children.
        HelpModal modal(content, topic, false, nullptr, &kit.host);
        QCOMPARE(modal.headerItems().size(), headers);
        QCOMPARE(modal.iconItems().size(), iconLines);
        // Headers in orange that still reads on the white dialog (3:1 at least).
        const auto luminance = [](const QColor &c) {
            // Turns an sRGB channel from 0 to 1 into linear light, as the contrast formula needs.
            const auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        for (QWidget *h : modal.headerItems()) {
            // The colour is read from the header's rich text, where it stands as eight hex digits
            // with alpha first, the order QColor reads. For topics without headers the loop
            // doesn't run.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("color:(#[0-9a-f]{8})")).match(static_cast<QLabel *>(h)->text());
            QVERIFY(m.hasMatch());
            const QColor colour = QColor::fromString(m.captured(1));
            QVERIFY2(colour.hslHue() >= 20 && colour.hslHue() <= 40, qPrintable(colour.name()));
            // White has luminance 1, so the ratio is 1.05 divided by the colour's luminance plus
            // 0.05. A luminance of 0.30 gives exactly 3 and passes; 0.40 gives about 2.3 and
            // fails.
            QVERIFY2(1.05 / (luminance(colour) + 0.05) >= 3, qPrintable(colour.name()));
        }
        for (const HelpItem &item : content.items)
            QVERIFY(!item.text.isEmpty());
    }

    void firstOpenStoresTheSeenFlag()
    {
        FakeKit kit;
        kit.host.show();
        QWidget *page = openPage(kit, HelpTopic::library);
        QVERIFY(!openModal(kit.host)); // only after the first frame
        QTRY_VERIFY(openModal(kit.host));
        HelpModal *modal = openModal(kit.host);
        QVERIFY(modal->firstOpen());
        QVERIFY(modal->dontShowBox()->isChecked());
        QCOMPARE(modal->bottomButton()->text(), QStringLiteral("Start"));
        QTest::mouseClick(modal->bottomButton(), Qt::LeftButton);
        QCOMPARE(kit.help.settings.value(QStringLiteral("help_seen_library")), QStringLiteral("true"));
        // Waits for the dialog to go before the page is deleted, because deleting the page would
        // take the dialog away too and hide a button that doesn't close it.
        QTRY_VERIFY(!openModal(kit.host));
        delete page;

        // Reopening the page shows nothing.
        openPage(kit, HelpTopic::library);
        // QTRY_VERIFY would succeed at once on a dialog that is merely not there yet. Two turns of
        // the event loop give queued work a chance to open one before the check.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!openModal(kit.host));
    }

    void untickedStoresNothing_data()
    {
        QTest::addColumn<bool>("viaCloseButton");
        QTest::newRow("Start") << false;
        QTest::newRow("close button") << true;
    }
    void untickedStoresNothing()
    {
        QFETCH(bool, viaCloseButton);
        FakeKit kit;
        kit.host.show();
        QWidget *page = openPage(kit, HelpTopic::playlist);
        QTRY_VERIFY(openModal(kit.host));
        HelpModal *modal = openModal(kit.host);
        modal->dontShowBox()->setChecked(false);
        // Both ways out must respect the cleared box: the dialog closes and nothing is written.
        QTest::mouseClick(viaCloseButton ? modal->closeButton() : modal->bottomButton(), Qt::LeftButton);
        QTRY_VERIFY(!openModal(kit.host));
        QCOMPARE(kit.help.writes, 0);
        delete page;
        openPage(kit, HelpTopic::playlist);
        QTRY_VERIFY(openModal(kit.host)); // it comes back
    }

    void outsidePresses_data()
    {
        QTest::addColumn<bool>("firstOpen");
        QTest::addColumn<bool>("escape");
        QTest::newRow("first open stays") << true << false;
        QTest::newRow("first open ignores Escape") << true << true;
        QTest::newRow("from the help button closes") << false << false;
        QTest::newRow("from the help button, Escape") << false << true;
    }
    void outsidePresses()
    {
        QFETCH(bool, firstOpen);
        QFETCH(bool, escape);
        FakeKit kit;
        kit.host.show();
        // The same dialog is reached in two ways: by the first-open rule of a page, or by a press
        // on the help button's inner icon, which is the widget that takes the click.
        if (firstOpen) {
            openPage(kit, HelpTopic::player);
        } else {
            auto *button = new HelpButton(HelpTopic::player, std::nullopt, false, false, &kit.host);
            button->show();
            QCOMPARE(button->tooltip(), QStringLiteral("Help"));
            auto *well = button->findChild<IconWell *>();
            QTest::mouseClick(well, Qt::LeftButton, {}, well->rect().center());
        }
        QTRY_VERIFY(openModal(kit.host));
        QCOMPARE(openModal(kit.host)->firstOpen(), firstOpen);
        auto *barrier = kit.host.findChild<ModalBarrier *>();
        // Key and press both go to the barrier behind the dialog. The point (3, 3) lies in its top
        // left corner, away from the dialog.
        if (escape)
            QTest::keyClick(barrier, Qt::Key_Escape);
        else
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
        if (firstOpen) {
            // Events are processed first, so a close that was only queued would show up in the
            // check that follows.
            QCoreApplication::processEvents();
            QVERIFY(openModal(kit.host));
            QCOMPARE(kit.help.writes, 0);
        } else {
            QTRY_VERIFY(!openModal(kit.host));
        }
    }

    void helpButtonForms_data()
    {
        QTest::addColumn<bool>("bare");
        QTest::addColumn<bool>("labelSpace");
        QTest::newRow("header well") << false << false;
        QTest::newRow("player bar") << true << true;
    }
    void helpButtonForms()
    {
        QFETCH(bool, bare);
        QFETCH(bool, labelSpace);
        FakeKit kit;
        auto *button = new HelpButton(HelpTopic::player, bare ? std::optional<bool>(true) : std::nullopt, labelSpace,
                                      bare, &kit.host);
        kit.host.show();
        QCOMPARE(button->tooltip(), QStringLiteral("Help"));
        QCOMPARE(bool(button->findChild<BareBarIcon *>()), bare);
        QCOMPARE(bool(button->findChild<IconWell *>()), !bare);
        if (bare)
            QCOMPARE(button->findChild<PalvoIconView *>()->currentPath(), path(PalvoIcon::help, true));
        // The label space is 17 pixels on top of the icon's height. The bare form is 38 high, so
        // with label space its hint must be 55; the header well must ask for just the height of
        // its well.
        QCOMPARE(button->sizeHint().height() - (bare ? 38 : button->findChild<IconWell *>()->height()),
                 labelSpace ? 17 : 0);
        // The click has to go to the inner icon widget, whose type depends on the form, and not to
        // the surrounding button.
        QWidget *target = bare ? static_cast<QWidget *>(button->findChild<BareBarIcon *>())
                               : button->findChild<IconWell *>();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QTRY_VERIFY(openModal(kit.host));
        QVERIFY(!openModal(kit.host)->firstOpen());
        QCOMPARE(kit.help.writes, 0);
    }

    // The seen mark is the program's own write: a refusal never traps the family
    // in the dialog, and is said once while the window is open, then only logged.
    void failedStoreStillClosesAndIsSaidOnce()
    {
        FakeKit kit;
        kit.help.failWith = QStringLiteral("database is locked");
        kit.host.show();
        openPage(kit, HelpTopic::player);
        QTRY_VERIFY(openModal(kit.host));
        // ignoreMessage() also makes the case fail when the message never comes, so this checks
        // the log text. It must be set up before the click that causes the message.
        QTest::ignoreMessage(QtDebugMsg, "[Help] seen flag failed (1): database is locked");
        QTest::mouseClick(openModal(kit.host)->bottomButton(), Qt::LeftButton);
        QTRY_VERIFY(!openModal(kit.host));
        MessageBar *bar = MessageBar::ofWindow(&kit.host);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("It couldn't be saved. Please try again."));

        // Hidden by hand, so that a second showing of the bar for the next failure would be
        // noticed.
        bar->hide();
        openPage(kit, HelpTopic::library);
        QTRY_VERIFY(openModal(kit.host));
        QTest::ignoreMessage(QtDebugMsg, "[Help] seen flag failed again (1): database is locked");
        QTest::mouseClick(openModal(kit.host)->bottomButton(), Qt::LeftButton);
        QTRY_VERIFY(!openModal(kit.host));
        QVERIFY(!bar->isVisible());
        // Refused writes are counted too: one for each of the two dialogs.
        QCOMPARE(kit.help.writes, 2);
    }

    void pageGoneBeforeTheDialog()
    {
        FakeKit kit;
        kit.host.show();
        // Closed before its first frame.
        QWidget *page = openPage(kit, HelpTopic::library);
        // Deleted before any event was processed, so the help that was waiting for the first frame
        // has no page left to open on.
        delete page;
        QCoreApplication::processEvents();
        QVERIFY(!openModal(kit.host));

        // Closed while the flag is being read.
        kit.help.holdReads = true;
        // With holdReads set, the fake keeps the answer to a read in pendingReads until it is
        // called. That lets the page be hidden exactly between the question and the answer.
        page = openPage(kit, HelpTopic::library);
        QTRY_COMPARE(kit.help.pendingReads.size(), std::size_t(1));
        page->hide();
        kit.help.pendingReads.front()();
        QCoreApplication::processEvents();
        QVERIFY(!openModal(kit.host));
    }

    // A page that goes while its help is open (a route change deletes it, an
    // account switch hides the views, another page is shown over it) takes the
    // help along: the next page's help is the only one, and one tap closes it.
    void aPageThatGoesTakesItsHelp_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deleted") << true;
        QTest::newRow("hidden") << false;
    }
    void aPageThatGoesTakesItsHelp()
    {
        QFETCH(bool, deleted);
        FakeKit kit;
        kit.host.show();
        QWidget *first = openPage(kit, HelpTopic::library);
        QTRY_COMPARE(shownHelps(kit.host).size(), 1);
        if (deleted)
            delete first;
        else
            first->hide();
        // Checked without processing events: the help must be gone from view as soon as the page
        // is deleted or hidden, not some time later.
        QVERIFY(shownHelps(kit.host).isEmpty());
        QCOMPARE(kit.help.writes, 0); // not answered: it shows again

        openPage(kit, HelpTopic::library);
        QTRY_COMPARE(shownHelps(kit.host).size(), 1);
        QPushButton *start = shownHelps(kit.host).first()->bottomButton();
        const QPoint at = start->rect().center();
        // Press and release are sent apart, with events processed between them, as with a real
        // tap. This single tap must both close the dialog and store the flag.
        QTest::mousePress(start, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QTest::mouseRelease(start, Qt::LeftButton, {}, at);
        QTRY_VERIFY(shownHelps(kit.host).isEmpty());
        QCOMPARE(kit.help.settings.value(QStringLiteral("help_seen_library")), QStringLiteral("true"));
    }

    void longListScrollsUnderFixedHeaderAndButton()
    {
        FakeKit kit;
        kit.host.resize(700, 420);
        kit.host.show();
        // Opened directly and not by the first-open rule, so the bottom button says "Close" and
        // there is no box to tick.
        HelpModal::show(&kit.host, helpContentFor(&kit.host, HelpTopic::player), HelpTopic::player);
        HelpModal *modal = openModal(kit.host);
        QVERIFY(modal);
        // The dialog may take up to 86 % of the window's height: 0.86 * 420 is 361.2, cut to 361,
        // and one pixel is allowed for rounding, so 362 still passes.
        QVERIFY(modal->height() <= int(0.86 * 420) + 1);
        QVERIFY(modal->width() <= 560);
        // The scroll range is only known once the layout has settled, so the check is repeated.
        QTRY_VERIFY(modal->itemsArea()->verticalScrollBar()->maximum() > 0);
        const QRect button = modal->bottomButton()->geometry();
        QVERIFY(modal->bottomButton()->isVisible());
        // geometry() is relative to the button's parent. Subtracting its top left corner gives the
        // centre in the button's own coordinates, which mapTo() then carries over to the dialog.
        QVERIFY(modal->rect().contains(modal->bottomButton()->mapTo(modal, button.center() - button.topLeft())));
        QCOMPARE(modal->bottomButton()->text(), QStringLiteral("Close"));
        QVERIFY(!modal->dontShowBox());
    }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
