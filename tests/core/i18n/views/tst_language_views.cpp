/*
 * Checks the widgets for choosing the interface language: the settings card, the sheet with the
 * list and the small chip. They share a LocaleController, which a case builds on a memory store
 * and a fixed device language from device(). A choice made in the sheet goes to the controller,
 * and the card's texts and the store are then read back. The chip cases also draw the widget into
 * an image and measure its pixels, so they need a window that is really shown.
 */
#include "core/i18n/language_views.h"

#include "core/i18n/app_locale_info.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/motion/reduced_motion.h"
#include "core/widgets/modal_barrier.h"
#include "core/theme/child_friendly_theme.h"

#include <QScopeGuard>
#include <QTest>

namespace {

// The tag is captured by value, so the function stays valid after the argument is gone; the
// controller may call it at any time.
LocaleController::DeviceLocales device(const QString &tag)
{
    return [tag] { return QList<AppLocaleTag>{AppLocaleTag::parse(tag)}; };
}

} // namespace

class TstLanguageViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sheetListsAndSwitchesEveryScreen()
    {
        MemoryAppLocaleStore store;
        LocaleController controller(store, device("en-US"));
        QWidget window;
        window.resize(800, 600);
        installLocalizations(&window, &controller);
        LanguageSettingsCard card(controller, &window);
        // The text in brackets is added only while the choice is "system"; it tells a language
        // taken from the device from one that was picked.
        QCOMPARE(card.subtitle(), QStringLiteral("English  (Match this device)"));

        // The guarded pointer becomes null when the barrier is deleted, which is how the case
        // later sees that the sheet has closed.
        QPointer<ModalBarrier> barrier = showLanguageSheet(&card, controller);
        auto *sheet = window.findChild<LanguageSheet *>();
        QVERIFY(sheet);
        QStringList expected{"Match this device", "---"};
        for (const AppLocaleInfo &info : appLocales())
            expected << info.nativeName;
        QCOMPARE(sheet->rowTexts(), expected);
        // One row for the device, one separator shown as "---" and the 11 languages of the table
        // make 13.
        QCOMPARE(sheet->rowTexts().size(), 13);
        QCOMPARE(sheet->checkedTag(), QStringLiteral("system"));

        sheet->choose("fr");
        QCOMPARE(controller.state().choice, QStringLiteral("fr")); // at once
        QTRY_VERIFY(!barrier);
        QCOMPARE(store.tag(), QStringLiteral("fr"));
        QCOMPARE(card.title(), l10n(&window).languageLabel());
        QCOMPARE(card.title(), controller.catalogue().languageLabel());
        // The two comparisons above would also hold if everything had stayed English; this one
        // shows that the title really changed.
        QVERIFY(card.title() != QStringLiteral("Language"));
        QCOMPARE(card.subtitle(), appLocaleByTag("fr")->nativeName); // no suffix for a chosen tag
    }

    void sameLanguageKeepsTheTable()
    {
        MemoryAppLocaleStore store;
        LocaleController controller(store, device("de-DE"));
        // The device already leads to German, so choosing "de" changes the choice and the stored
        // tag but not the language. The catalogue's address is kept to show that the same table
        // stays in use, and references to it stay valid.
        const AppLocalizations *before = &controller.catalogue();
        QWidget window;
        installLocalizations(&window, &controller);
        // Made directly instead of through showLanguageSheet(), as no barrier is needed to test
        // the choice. It is declared after its parent and so destroyed before it.
        LanguageSheet sheet(controller, &window);
        sheet.choose("de");
        QCOMPARE(sheet.checkedTag(), QStringLiteral("de"));
        QCOMPARE(&controller.catalogue(), before);
        QCOMPARE(store.tag(), QStringLiteral("de"));
    }

    void texts_data()
    {
        QTest::addColumn<bool>("catalogue");
        QTest::addColumn<QString>("deviceTag");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("no catalogue") << false << "en-GB" << "Language" << "English  (Match this device)";
        // An empty title means that the title isn't checked for this row.
        QTest::newRow("japanese device") << true << "ja-JP" << "" << "日本語  (この端末に合わせる)";
    }
    void texts()
    {
        QFETCH(bool, catalogue);
        QFETCH(QString, deviceTag);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        MemoryAppLocaleStore store;
        LocaleController controller(store, device(deviceTag));
        QWidget window;
        // Without an installed catalogue the card falls back to English texts, while the language
        // name still comes from the controller.
        if (catalogue)
            installLocalizations(&window, &controller);
        LanguageSettingsCard card(controller, &window);
        if (!title.isEmpty())
            QCOMPARE(card.title(), title);
        QCOMPARE(card.subtitle(), subtitle);
        LanguageSheet sheet(controller, &window);
        if (!catalogue)
            QCOMPARE(sheet.rowTexts().first(), QStringLiteral("Match this device"));
        LanguageChip chip(controller, &window);
        QCOMPARE(chip.text(), controller.state().resolved.nativeName);
    }

    // Under the application's theme (whose rule fills every button) the chip is a
    // small outlined pill in the subdued text colour with the language's name,
    // not a filled orange button with grey text, which reads as disabled.
    // A press gives the chip the shared bounce (down to 0.9, drawn about its
    // centre) and a release springs it back; with reduced motion it stays still
    // and still opens the sheet.
    void chipBouncesUnderThePress_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("motion on") << false;
        QTest::newRow("reduced motion") << true;
    }
    void chipBouncesUnderThePress()
    {
        QFETCH(bool, reduced);
        ReducedMotion::overrideForTesting(reduced);
        // The override holds for the whole process. The guard removes it even when a failed check
        // leaves the function early, so later cases aren't affected.
        const auto restore = qScopeGuard([] { ReducedMotion::clearOverride(); });
        MemoryAppLocaleStore store;
        LocaleController controller(store, device(QStringLiteral("fr-FR")));
        QWidget host;
        host.resize(300, 120);
        auto *chip = new LanguageChip(controller, &host);
        chip->move(20, 20);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Measures how wide the chip is drawn: the distance between the outermost columns with a
        // pixel unlike the top left corner, which counts as background. Columns 10 to 59 give 50.
        // The widget's size can't be used, since the bounce changes only the drawing.
        const auto inkWidth = [&] {
            const QImage shot = chip->grab().toImage();
            int left = shot.width(), right = -1;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixelColor(x, y) != shot.pixelColor(0, 0)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return right - left + 1;
        };
        // Taken before the press, as the measure for both the pressed and the released width.
        const int resting = inkWidth();
        QAbstractAnimation *bounce = chip->bounceAnimation();
        QTest::mousePress(chip, Qt::LeftButton, {}, chip->rect().center());
        if (reduced) {
            // With reduced motion the animation must not even start, so the scale stays at 1.
            QCOMPARE(bounce->state(), QAbstractAnimation::Stopped);
            QCOMPARE(chip->bounceScale(), 1.0);
        } else {
            QCOMPARE(bounce->state(), QAbstractAnimation::Running);
            // Jumps to the end of the animation instead of waiting for it, so the check doesn't
            // depend on the machine's speed.
            bounce->setCurrentTime(bounce->duration());
            QCOMPARE(chip->bounceScale(), 0.9);
            const int pressed = inkWidth();
            // Allows 3 pixels for rounding and soft edges: a chip 100 wide at rest may measure 87
            // to 93 when pressed.
            QVERIFY2(qAbs(pressed - resting * 0.9) <= 3, qPrintable(QStringLiteral("%1 from %2").arg(pressed).arg(resting)));
        }
        QTest::mouseRelease(chip, Qt::LeftButton, {}, chip->rect().center());
        if (!reduced) {
            QCOMPARE(bounce->state(), QAbstractAnimation::Running);
            // The release starts the animation again, and it too is moved to its end before the
            // scale is read.
            bounce->setCurrentTime(bounce->duration());
        }
        QCOMPARE(chip->bounceScale(), 1.0);
        QCOMPARE(inkWidth(), resting);
        // The click went through either way: the language sheet is open.
        QVERIFY(host.findChild<ModalBarrier *>());
    }

    void chipLooksLikeAChipUnderTheAppTheme()
    {
        const PalvoTheme theme = ChildFriendlyTheme::build();
        ChildFriendlyTheme::install(*qApp, theme); // as the program does; the last case here
        MemoryAppLocaleStore store;
        LocaleController controller(store, device(QStringLiteral("fr-FR")));
        QWidget card;
        // The rule names the card by its object name, so it doesn't reach the chip, which must get
        // its looks from the application's theme.
        card.setStyleSheet(QStringLiteral("QWidget#card { background: white; }"));
        card.setObjectName(QStringLiteral("card"));
        card.setAttribute(Qt::WA_StyledBackground);
        card.resize(300, 120);
        auto *chip = new LanguageChip(controller, &card);
        chip->move(20, 20);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // No layout is involved, so the chip has to take its preferred size by itself.
        QCOMPARE(chip->size(), chip->sizeHint());
        QVERIFY2(chip->height() <= 32, qPrintable(QString::number(chip->height())));
        QCOMPARE(chip->inkColor(), theme.palette.color(QPalette::PlaceholderText));
        const QImage shot = chip->grab().toImage();
        // Adds up the differences of the three channels. Being off by 13 in each gives 39 and
        // still counts as the same colour; 14 in each gives 42 and doesn't.
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40;
        };
        int filled = 0, inked = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                filled += near(c, theme.scheme.primary) ? 1 : 0;
                inked += near(c, chip->inkColor()) ? 1 : 0;
            }
        // Not a single pixel may be close to the theme's primary colour, so neither a fill nor an
        // outline in it goes unnoticed.
        QCOMPARE(filled, 0);
        QVERIFY(inked > 20); // the name and the globe
        QCOMPARE(chip->text(), QStringLiteral("Français"));
    }
};

QTEST_MAIN(TstLanguageViews)
#include "tst_language_views.moc"
