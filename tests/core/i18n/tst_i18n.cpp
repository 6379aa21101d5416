// Interface-language choice, the catalogue accessor of a view tree, display names
// and the messages of coded failures.
#include "core/i18n/app_locale_info.h"
#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/i18n/service_errors.h"

#include <QtTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Parses the names in the order given; that order is the device's preference, so it decides which
// language is chosen.
QList<AppLocaleTag> tags(const QStringList &names)
{
    QList<AppLocaleTag> out;
    for (const QString &n : names)
        out.append(AppLocaleTag::parse(n));
    return out;
}

// Counts the LanguageChange events a widget of the view tree receives.
class LanguageProbe : public QWidget
{
public:
    using QWidget::QWidget;
    // A running total that is never cleared by the probe itself; a case sets it to 0 before the
    // change it wants to watch.
    int changes = 0;

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++changes;
        // The base class still needs the event for its own handling.
        QWidget::changeEvent(e);
    }
};

} // namespace

// The cases create their own stores and controllers, but apply() also reaches beyond them: it
// changes the default QLocale and the translations of Qt's own texts for the whole process. A new
// case should therefore set the language it relies on.
class TstI18n : public QObject
{
    Q_OBJECT
private slots:
    void parsesTags_data();
    void parsesTags();
    void resolvesTheInterfaceLanguage_data();
    void resolvesTheInterfaceLanguage();
    void tableOrderIsTheSupportedLocales();
    void controllerAppliesAndStoresAChoice();
    void controllerRestoresTheStoredChoice();
    void controllerFollowsTheDevice();
    void accessorFollowsTheInstalledCatalogue();
    void serviceErrorMessages_data();
    void serviceErrorMessages();
    void displayNames_data();
    void displayNames();
};

void TstI18n::parsesTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");
    // Parsing accepts "-" and "_" and any letter case, and canonical() gives one spelling:
    // "ZH_hant_tw" becomes "zh-Hant-TW". Variants are dropped.
    QTest::newRow("language script region") << "zh-Hant-CN" << "zh-Hant-CN";
    QTest::newRow("underscores and case") << "ZH_hant_tw" << "zh-Hant-TW";
    QTest::newRow("region only") << "pt_BR" << "pt-BR";
    QTest::newRow("numeric region") << "es-419" << "es-419";
    QTest::newRow("variant ignored") << "de-DE-1996" << "de-DE";
    // Old codes are replaced when the tag is made canonical, in the language ("iw" to "he") as
    // well as in the region ("BU" to "MM").
    QTest::newRow("deprecated language") << "iw-IL" << "he-IL";
    QTest::newRow("deprecated region") << "my-BU" << "my-MM";
    // A text without a usable language gives an empty tag, not an error.
    QTest::newRow("encoding suffix is no region") << "C" << "";
    QTest::newRow("empty") << "" << "";
}

void TstI18n::parsesTags()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QCOMPARE(AppLocaleTag::parse(text).canonical().toString(), canonical);
}

// A stored choice that names a table row wins. Otherwise the device languages are tried in order,
// and the first with a table is taken; English is the last resort. With "system" and sv-SE, zh-HK,
// Swedish has no row and is passed over, and Hong Kong leads to "zh-Hant".
void TstI18n::resolvesTheInterfaceLanguage_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("device");
    QTest::addColumn<QString>("tag");
    QTest::newRow("first device language with a table") << "system" << QStringList{"fr-CA", "ja-JP"} << "fr";
    QTest::newRow("no candidate gives English") << "system" << QStringList{"sv-SE", "ru-RU"} << "en";
    QTest::newRow("empty device list") << "system" << QStringList{} << "en";
    QTest::newRow("Hong Kong is traditional") << "system" << QStringList{"sv-SE", "zh-HK"} << "zh-Hant";
    QTest::newRow("Taiwan is traditional") << "system" << QStringList{"zh_TW"} << "zh-Hant";
    QTest::newRow("Macao is traditional") << "system" << QStringList{"zh-MO"} << "zh-Hant";
    QTest::newRow("mainland is simplified") << "system" << QStringList{"zh-CN"} << "zh-Hans";
    QTest::newRow("bare zh is simplified") << "system" << QStringList{"zh"} << "zh-Hans";
    // For Chinese a script in the tag outweighs the region: zh-Hant-CN stays traditional although
    // the mainland alone would mean simplified. The region counts only when no script is given.
    QTest::newRow("script before region") << "system" << QStringList{"zh-Hant-CN"} << "zh-Hant";
    QTest::newRow("Hans script in Taiwan") << "system" << QStringList{"zh-Hans-TW"} << "zh-Hans";
    QTest::newRow("region ignored outside Chinese") << "system" << QStringList{"pt-BR"} << "pt";
    // The stored choice is compared with case, unlike the parsing of device tags. "zh-hant"
    // matches no row, so the device's Japanese is used.
    QTest::newRow("stored tag in other case names no row") << "zh-hant" << QStringList{"ja-JP"} << "ja";
    QTest::newRow("stored unknown tag") << "sv" << QStringList{"de-AT"} << "de";
    QTest::newRow("explicit choice wins") << "ko" << QStringList{"ja-JP", "en-US"} << "ko";
    QTest::newRow("explicit traditional") << "zh-Hant" << QStringList{"en"} << "zh-Hant";
    // "iw" leads to no table, so the search moves on to nl-BE, whose region is ignored.
    QTest::newRow("deprecated code has no row") << "system" << QStringList{"iw", "nl-BE"} << "nl";
}

void TstI18n::resolvesTheInterfaceLanguage()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, device);
    QFETCH(QString, tag);
    QCOMPARE(resolveAppLocale(choice, tags(device)).tag, tag);
}

void TstI18n::tableOrderIsTheSupportedLocales()
{
    QStringList order;
    for (const AppLocaleTag &l : appSupportedLocales())
        order << l.toString();
    // The extra parentheses keep the commas of the list from being read as separate macro
    // arguments. The order is part of the check, so a new language must be added here at its place
    // in the table.
    QCOMPARE(order, (QStringList{"ja", "en", "zh-Hans", "zh-Hant", "ko", "es", "pt", "fr", "de", "it", "nl"}));
    // Only Japanese has reading aids; Japanese and English offer voice control.
    for (const AppLocaleInfo &row : appLocales()) {
        QCOMPARE(row.hasReadingAid, row.tag == u"ja");
        QCOMPARE(row.voiceCapable, row.tag == u"ja" || row.tag == u"en");
        QVERIFY(AppLocalizationsDelegate::isSupported(row.locale));
    }
}

void TstI18n::controllerAppliesAndStoresAChoice()
{
    MemoryAppLocaleStore store;
    // The controller asks this function for the device languages. With an empty store the choice
    // is "system", so Japanese follows from it.
    LocaleController controller(store, [] { return tags({"ja-JP"}); });
    QCOMPARE(controller.state().choice, u"system"_s);
    QCOMPARE(controller.state().resolved.tag, u"ja"_s);
    QCOMPARE(controller.catalogue().untitled(), u"無題"_s);

    LanguageProbe root;
    installLocalizations(&root, &controller);
    // Created after the controller and the installation, so it counts only what apply() causes.
    QSignalSpy changed(&controller, &LocaleController::changed);

    // The future stands for the store's write alone. State, signal, catalogue and default locale
    // are already changed when apply() returns, which the lines up to the wait rely on.
    QFuture<void> stored = controller.apply(u"de"_s);
    // The choice takes effect before the store has finished.
    QCOMPARE(controller.state().choice, u"de"_s);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<LocaleController::State>().resolved.tag, u"de"_s);
    QCOMPARE(l10n(&root).accountGeneric(), u"Konto"_s);
    QCOMPARE(QLocale().language(), QLocale::German);
    // Qt's own dialog texts follow.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Abbrechen"_s);
    stored.waitForFinished();
    QCOMPARE(store.tag(), u"de"_s);
    // The LanguageChange event may reach the widgets only through the event loop, so the count is
    // polled.
    QTRY_VERIFY(root.changes > 0);

    root.changes = 0;
    controller.apply(u"zh-Hant"_s);
    QCOMPARE(controller.catalogue().errorDetail(u"x"_s), u"錯誤：x"_s);
    // The view tree reports the full tag, script included, and not just "zh".
    QCOMPARE(viewLocale(&root).toString(), u"zh-Hant"_s);
    QTRY_VERIFY(root.changes > 0);
    controller.apply(u"ko"_s);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"취소"_s);
    // The count wasn't reset after the change to "zh-Hant", so more than one event is asked for
    // here.
    QTRY_VERIFY(root.changes > 1);
    controller.apply(u"nl"_s);

    // Choosing the same language again changes nothing.
    changed.clear();
    controller.apply(u"nl"_s);
    QCOMPARE(changed.count(), 0);
    // "system" resolves against the device again.
    controller.apply(u"system"_s);
    QCOMPARE(controller.state().resolved.tag, u"ja"_s);
    // "system" itself is stored, not the language it led to, so a later start can follow a device
    // whose language has changed.
    QCOMPARE(store.tag(), u"system"_s);
}

void TstI18n::controllerRestoresTheStoredChoice()
{
    MemoryAppLocaleStore store(u"zh-hant"_s); // no such tag: the device decides
    LocaleController controller(store, [] { return tags({"sv-SE", "zh-HK"}); });
    // Moves the controller to English, which also overwrites the store. The next line puts the
    // unknown tag back without the controller's knowledge, so restore() can only get it by reading
    // the store.
    controller.apply(u"en"_s);
    store.setAppLocale(u"zh-hant"_s);
    QFuture<void> done = controller.restore();
    QTRY_VERIFY(done.isFinished());
    // The choice keeps the stored text as it is, while the resolved row comes from the device:
    // sv-SE has no table, zh-HK gives "zh-Hant".
    QCOMPARE(controller.state().choice, u"zh-hant"_s);
    QCOMPARE(controller.state().resolved.tag, u"zh-Hant"_s);
    QCOMPARE(store.tag(), u"zh-hant"_s); // restoring writes nothing back
}

void TstI18n::controllerFollowsTheDevice()
{
    MemoryAppLocaleStore store;
    QStringList device{u"fr-FR"_s};
    // The list is captured by reference, so later changes to it are seen the next time the
    // controller asks. It is declared before the controller and so outlives it.
    LocaleController controller(store, [&device] { return tags(device); });
    QCOMPARE(controller.state().resolved.tag, u"fr"_s);
    device = {u"zh-Hant-CN"_s, u"fr-FR"_s};
    QSignalSpy changed(&controller, &LocaleController::changed);
    // The controller doesn't notice a changed device list by itself; refresh() makes it ask again.
    // It signals once, and the choice stays "system".
    controller.refresh();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(controller.state().resolved.tag, u"zh-Hant"_s);
    QCOMPARE(controller.state().choice, u"system"_s);
    // An explicit choice does not follow the device.
    controller.apply(u"it"_s);
    device = {u"ja"_s};
    controller.refresh();
    QCOMPARE(controller.state().resolved.tag, u"it"_s);
}

void TstI18n::accessorFollowsTheInstalledCatalogue()
{
    QWidget root;
    auto *child = new QWidget(&root);
    // Two levels below the root, so that the lookup has to climb through a parent that has no
    // catalogue of its own.
    auto *grandChild = new QWidget(child);
    QVERIFY(!localizationsOf(grandChild));
    // With nothing installed above the widget, l10n() falls back to English instead of failing.
    QCOMPARE(l10n(grandChild).syncedStatus(), AppLocalizationsEn().syncedStatus());
    {
        // The inner scope destroys the controller while the widgets live on, which is the state
        // checked after the block.
        MemoryAppLocaleStore store(u"fr"_s);
        LocaleController controller(store, [] { return tags({"en"}); });
        controller.restore().waitForFinished();
        // Polled, so the check also holds if the restored choice is applied by a later event.
        QTRY_COMPARE(controller.state().resolved.tag, u"fr"_s);
        installLocalizations(&root, &controller);
        // Compares addresses: the widget must get the controller's own catalogue object, not
        // another one with the same texts.
        QCOMPARE(&l10n(grandChild), &controller.catalogue());
        QCOMPARE(l10n(grandChild).syncedStatus(), u"Synchronisée"_s);
        // A dialog parented to the window sees the window's catalogue.
        QWidget dialog(child, Qt::Dialog);
        // The dialog is a window of its own, so the lookup must follow the parent chain and not
        // stop at the window border.
        QCOMPARE(&l10n(&dialog), &controller.catalogue());
        QCOMPARE(displayName(&dialog, std::nullopt), controller.catalogue().untitled());
    }
    // A destroyed controller leaves no dangling catalogue behind.
    QVERIFY(!localizationsOf(grandChild));
    QCOMPARE(l10n(grandChild).syncedStatus(), AppLocalizationsEn().syncedStatus());
}

void TstI18n::serviceErrorMessages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QString>("expected");
    // Expected texts are taken from the catalogues themselves, so rewording a message doesn't
    // break these rows. They check only which message a code selects.
    const AppLocalizationsEn en;
    const AppLocalizationsJa ja;
    using T = std::optional<QString>;
    // What follows the network code is put into the message: "palvo:err:network:401" gives the
    // text with "401". Without a status, with or without the last colon, an empty string is put
    // in.
    QTest::newRow("network with status") << "en" << T(u"palvo:err:network:401"_s) << en.gx15(u"401"_s);
    QTest::newRow("errNetwork round trip") << "ja" << T(errNetwork(503)) << ja.gx15(u"503"_s);
    QTest::newRow("bare network code") << "en" << T(u"palvo:err:network"_s) << en.gx15(QString());
    QTest::newRow("network code and colon") << "en" << T(u"palvo:err:network:"_s) << en.gx15(QString());
    QTest::newRow("bad response") << "en" << T(u"palvo:err:bad_response"_s) << en.gx14();
    QTest::newRow("no camera") << "en" << T(u"palvo:err:no_camera"_s) << en.gx17();
    // Codes other than network must match exactly. With ":usb" added, the camera code is no longer
    // known and gets the general message, as do an unknown code and the bare prefix.
    QTest::newRow("no camera with more") << "en" << T(u"palvo:err:no_camera:usb"_s) << en.gx16();
    QTest::newRow("no microphone") << "ja" << T(u"palvo:err:no_mic"_s) << ja.rm9();
    QTest::newRow("bad video-site link") << "en" << T(u"palvo:err:bad_youtube_url"_s) << en.gx19();
    QTest::newRow("download failed") << "en" << T(u"palvo:err:download_failed"_s) << en.gx20();
    QTest::newRow("other code") << "en" << T(u"palvo:err:quota"_s) << en.gx16();
    QTest::newRow("prefix only") << "en" << T(u"palvo:err:"_s) << en.gx16();
    QTest::newRow("service message unchanged") << "en" << T(u"Wrong password"_s) << u"Wrong password"_s;
    // One space before the prefix is enough to make it an ordinary service message, which is
    // passed on unchanged and untrimmed.
    QTest::newRow("prefix not at start") << "en" << T(u" palvo:err:no_mic"_s) << u" palvo:err:no_mic"_s;
    // An absent text and an empty one both give an empty message, so a caller can treat them
    // alike.
    QTest::newRow("absent") << "en" << T() << QString();
    QTest::newRow("empty") << "en" << T(QString()) << QString();
}

void TstI18n::serviceErrorMessages()
{
    QFETCH(QString, language);
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, expected);
    QCOMPARE(serviceErrorMessage(*lookupAppLocalizations(AppLocaleTag::parse(language)), text), expected);
    // Pins the text that errNetwork() builds, which has to stay in the form serviceErrorMessage()
    // takes apart.
    QCOMPARE(errNetwork(401), u"palvo:err:network:401"_s);
}

void TstI18n::displayNames_data()
{
    QTest::addColumn<QString>("language");
    // Selects the function under test: seededName() for true, displayName() for false. Only the
    // first replaces the names of entries the program created itself.
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("expected");
    using T = std::optional<QString>;
    QTest::newRow("trimmed") << "en" << false << T(u"  Hip hop 1 \n"_s) << u"Hip hop 1"_s;
    QTest::newRow("blank") << "en" << false << T(u"   "_s) << u"Untitled"_s;
    // The wide Japanese space counts as white space too, so this name is blank.
    QTest::newRow("blank in Japanese") << "ja" << false << T(u" \u3000 "_s) << u"無題"_s;
    QTest::newRow("absent") << "en" << false << T() << u"Untitled"_s;
    QTest::newRow("seed names stay as typed in displayName") << "en" << false << T(u"じぶん"_s) << u"じぶん"_s;
    // The name is trimmed before it is compared, and then the whole of it must match. The seed
    // name with spaces around it is translated, while the same name with one more character stays
    // as typed.
    QTest::newRow("seeded default profile") << "en" << true << T(u" じぶん "_s) << AppLocalizationsEn().gx27();
    QTest::newRow("seeded default profile ja") << "ja" << true << T(u"じぶん"_s) << AppLocalizationsJa().gx27();
    QTest::newRow("longer name") << "en" << true << T(u"じぶんの"_s) << u"じぶんの"_s;
    QTest::newRow("unsorted playlist") << "en" << true << T(u"未分類"_s) << u"Unsorted"_s;
    QTest::newRow("unsorted with text around") << "en" << true << T(u"未分類 2"_s) << u"未分類 2"_s;
    QTest::newRow("seeded blank") << "de" << true << T(u" "_s) << AppLocalizationsDe().untitled();
    QTest::newRow("seeded other") << "en" << true << T(u" Mia "_s) << u"Mia"_s;
}

void TstI18n::displayNames()
{
    QFETCH(QString, language);
    QFETCH(bool, seeded);
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, expected);
    const auto table = lookupAppLocalizations(AppLocaleTag::parse(language));
    // seededName() takes a plain string, so rows with "seeded" set must carry a name; the absent
    // name is tested only through displayName().
    QCOMPARE(seeded ? seededName(*table, *name) : displayName(*table, name), expected);
}

QTEST_MAIN(TstI18n)
#include "tst_i18n.moc"
