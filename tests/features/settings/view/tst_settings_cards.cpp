/*
 * Drives the settings cards as live widgets and checks what they paint, emit and show. Each test
 * starts from a World, whose window carries the strings for one locale; the card tests add a card
 * to its column and call show() before any input, because focus and visibility need a window on
 * screen. Input goes to the card's inner toggle or subtitle label, and the answer is read from the
 * card's signal through a spy. The join test needs no card and no visible window, only the
 * localizations installed on it.
 */
#include "features/settings/view/settings_cards.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/toggles.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Members are destroyed in reverse order, so the window and the cards parented to it go before the
// controller and store they may still refer to. Keep that declaration order.
struct World
{
    MemoryAppLocaleStore store;
    LocaleController controller{store};
    QWidget window;
    // Given the window in its constructor, the layout installs itself there and is owned by it, so
    // the raw pointer is never deleted here.
    QVBoxLayout *column = new QVBoxLayout(&window);

    explicit World(const QString &locale = QStringLiteral("en")) : store(locale)
    {
        // Blocks until the stored locale is restored, so the localizations are installed on a
        // settled controller and the first text a test reads is in the asked language.
        controller.restore().waitForFinished();
        installLocalizations(&window, &controller);
        window.resize(500, 400);
    }
    void show()
    {
        window.show();
        window.activateWindow();
        // A widget has keyboard focus only in an active window. Failing here just warns, so tests
        // that need no focus can still pass.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the window did not become active");
    }
};

// The look uses st109 in both states and swaps st108 for st107 when off. The parent owns the
// returned card.
SwitchCard *plainSwitch(bool value, QWidget *parent)
{
    return new SwitchCard(
        [](const AppLocalizations &t, bool on) { return SwitchLook{t.st109(), on ? t.st108() : t.st107(), {}, {}}; },
        value, parent);
}

} // namespace

class TstSettingsCards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The card's control is a painted switch: the knob at the end of a filled
    // track while on, at its start on the pale track while off.
    void switchCardPaintsATrackAndKnob_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void switchCardPaintsATrackAndKnob()
    {
        QFETCH(bool, on);
        World w;
        auto *card = plainSwitch(on, &w.window);
        w.column->addWidget(card);
        w.show();
        auto *sw = qobject_cast<PalvoSwitch *>(card->toggle());
        QVERIFY(sw);
        QCOMPARE(sw->text(), l10n(&w.window).st109());
        QCOMPARE(sw->isChecked(), on);

        const QImage shot = sw->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        // Points are in widget coordinates but the grabbed image is in device pixels: at a ratio
        // of 2, the point (10, 5) reads pixel (20, 10).
        const auto at = [&](QPointF p) { return QColor(shot.pixel((p * dpr).toPoint())); };
        const QRect track = sw->trackRect();
        QVERIFY(sw->rect().contains(track));
        // right() is the last column inside the rect, so a track flush with the edge gives width -
        // 1; this bound allows at most three free pixels.
        QVERIFY(track.right() >= sw->width() - 4); // at the row's end
        const QRectF knob = sw->knobRect();
        // Compares two bools, so the off row fails if its knob sits right of the centre, just as
        // the on row fails if it does not.
        QCOMPARE(knob.center().x() > track.center().x(), on);
        QCOMPARE(at(knob.center()), QColor(Qt::white));
        // The track shows on the side the knob left.
        const QPointF bare(on ? track.left() + 6 : track.right() - 6, track.center().y());
        QCOMPARE(at(bare), on ? PalvoSwitch::onTrack : PalvoSwitch::offTrack);
    }

    // Reached with Tab like any control; Space flips it, once per press.
    void switchTakesTheKeyboard()
    {
        World w;
        auto *before = new QLineEdit(&w.window);
        w.column->addWidget(before);
        auto *card = plainSwitch(false, &w.window);
        w.column->addWidget(card);
        QSignalSpy flips(card, &SwitchCard::flipped);
        w.show();
        before->setFocus();
        // Polled because focus arrives through the event loop; Tab sent earlier would start from
        // the wrong place.
        QTRY_VERIFY(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(card->toggle()->hasFocus());

        QTest::keyClick(card->toggle(), Qt::Key_Space);
        QCOMPARE(flips.size(), 1);
        QCOMPARE(flips.at(0).at(0).toBool(), true);
        card->setValue(true); // the owner shows the stored value
        QVERIFY(card->toggle()->isChecked());
        QTest::keyClick(card->toggle(), Qt::Key_Space);
        // Still only two flips after setValue and a second press, so setValue emits nothing by
        // itself. The false that follows also shows that a press reports the opposite of the value
        // last set.
        QCOMPARE(flips.size(), 2);
        QCOMPARE(flips.at(1).at(0).toBool(), false);
        // Other keys leave it alone.
        QTest::keyClick(card->toggle(), Qt::Key_A);
        QCOMPARE(flips.size(), 2);
    }

    // A tap on a row's subtitle chooses that row; a press that leaves the
    // subtitle before its release, or another button, chooses nothing.
    void choiceSubtitleChoosesItsRow()
    {
        World w;
        auto *card = new ChoiceCard(
            [](const AppLocalizations &t) {
                // Each row leads with the value by which subtitleLabel, row and chosen name it.
                // The third entry is the subtitle, so the true row's is st87.
                return QList<ChoiceRow>{{false, t.st90(), t.st89()}, {true, t.st88(), t.st87()}};
            },
            false, &w.window);
        w.column->addWidget(card);
        QSignalSpy chosen(card, &ChoiceCard::chosen);
        w.show();
        QLabel *grownUps = card->subtitleLabel(true);
        QVERIFY(grownUps && grownUps->isVisible());
        QCOMPARE(grownUps->text(), l10n(&w.window).st87());

        QTest::mouseClick(grownUps, Qt::RightButton);
        QTest::mousePress(grownUps, Qt::LeftButton);
        // The label gets the release although the point lies outside it, as happens in Qt while a
        // pressed widget holds the mouse. The handler therefore has to look at the position, not
        // just at the event.
        QTest::mouseRelease(grownUps, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(chosen.size(), 0);

        QTest::mouseClick(grownUps, Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0), QVariant(true));
        QVERIFY(card->row(true)->isChecked());
        QTest::mouseClick(card->subtitleLabel(false), Qt::LeftButton);
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen.at(1).at(0), QVariant(false));
    }

    void labelAndValueJoinByLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("joined");
        QTest::newRow("English") << "en" << "Seconds: 3";
        QTest::newRow("German") << "de" << "Seconds: 3";
        // The full-width colon takes no space after it, while the other two rows expect a colon
        // and a space. The word itself stays as passed in.
        QTest::newRow("Japanese: the full-width colon") << "ja" << QStringLiteral("Seconds\uFF1A3");
    }
    void labelAndValueJoinByLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, joined);
        World w(locale);
        QCOMPARE(joinLabelValue(&w.window, QStringLiteral("Seconds"), QStringLiteral("3")), joined);
    }
};

QTEST_MAIN(TstSettingsCards)
#include "tst_settings_cards.moc"
