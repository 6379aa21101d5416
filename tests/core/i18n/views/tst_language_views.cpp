#include "core/i18n/language_views.h"

#include "core/i18n/app_locale_info.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/modal_barrier.h"

#include <QTest>

namespace {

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
        QCOMPARE(card.subtitle(), QStringLiteral("English  (Match this device)"));

        QPointer<ModalBarrier> barrier = showLanguageSheet(&card, controller);
        auto *sheet = window.findChild<LanguageSheet *>();
        QVERIFY(sheet);
        QStringList expected{"Match this device", "---"};
        for (const AppLocaleInfo &info : appLocales())
            expected << info.nativeName;
        QCOMPARE(sheet->rowTexts(), expected);
        QCOMPARE(sheet->rowTexts().size(), 13);
        QCOMPARE(sheet->checkedTag(), QStringLiteral("system"));

        sheet->choose("fr");
        QCOMPARE(controller.state().choice, QStringLiteral("fr")); // at once
        QTRY_VERIFY(!barrier);
        QCOMPARE(store.tag(), QStringLiteral("fr"));
        QCOMPARE(card.title(), l10n(&window).languageLabel());
        QCOMPARE(card.title(), controller.catalogue().languageLabel());
        QVERIFY(card.title() != QStringLiteral("Language"));
        QCOMPARE(card.subtitle(), appLocaleByTag("fr")->nativeName); // no suffix for a chosen tag
    }

    void sameLanguageKeepsTheTable()
    {
        MemoryAppLocaleStore store;
        LocaleController controller(store, device("de-DE"));
        const AppLocalizations *before = &controller.catalogue();
        QWidget window;
        installLocalizations(&window, &controller);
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
};

QTEST_MAIN(TstLanguageViews)
#include "tst_language_views.moc"
