/*
 * Turns a language choice into the language of the running application. The constructor,
 * restore(), apply() and refresh() lead to install(), the last three through setChoice(), which
 * returns early when nothing differs. install() replaces the catalogue and the default locale,
 * swaps Qt's translator and sees that LanguageChange goes out; setChoice() then emits changed().
 */
#include "core/i18n/locale_controller.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {
constexpr char kLocaleControllerLogTag[] = "LocaleController";
} // namespace

QFuture<QString> MemoryAppLocaleStore::getAppLocale()
{
    return QtFuture::makeReadyFuture(m_tag);
}

QFuture<void> MemoryAppLocaleStore::setAppLocale(const QString &tag)
{
    m_tag = tag;
    return QtFuture::makeReadyFuture();
}

LocaleController::LocaleController(AppLocaleStore &store, DeviceLocales deviceLocales, QObject *parent)
    : QObject(parent), m_store(store), m_deviceLocales(std::move(deviceLocales))
{
    install(resolveAppLocale(m_state.choice, m_deviceLocales()));
}

LocaleController::~LocaleController()
{
    // The translator has to leave the application's list before its memory goes; once the
    // application object is gone there is nothing to remove it from.
    if (m_qtTranslator && QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

QFuture<void> LocaleController::restore()
{
    // then() runs the lambda in this object's thread, and the guard keeps it from touching a
    // controller that has died.
    QPointer<LocaleController> self(this);
    return m_store.getAppLocale().then(this, [self](const QString &tag) {
        if (self)
            self->setChoice(tag.isEmpty() ? QStringLiteral("system") : tag);
    });
}

QFuture<void> LocaleController::apply(const QString &tag)
{
    setChoice(tag);
    return m_store.setAppLocale(tag);
}

void LocaleController::refresh()
{
    setChoice(m_state.choice);
}

void LocaleController::setChoice(const QString &choice)
{
    const AppLocaleInfo &resolved = resolveAppLocale(choice, m_deviceLocales());
    // Going from "system" to a tag that names the same language skips install() but still emits
    // changed(), since the choice differs.
    const bool languageChanged = !(resolved == m_state.resolved);
    if (choice == m_state.choice && !languageChanged)
        return;
    m_state.choice = choice;
    if (languageChanged)
        install(resolved);
    emit changed(m_state);
}

void LocaleController::install(const AppLocaleInfo &info)
{
    m_state.resolved = info;
    // The catalogue is replaced before any LanguageChange goes out, so widgets that re-read it
    // then get the new texts.
    m_catalogue = AppLocalizationsDelegate::load(info.locale);
    QLocale::setDefault(QLocale(info.locale.toString()));
    palvoLog(kLocaleControllerLogTag, QStringLiteral("interface language %1").arg(info.tag));

    // Qt's standard dialogs carry their own texts; swap their translation too (the
    // "qt" catalogue pulls in those of every Qt module).
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    auto next = std::make_unique<QTranslator>();
    const bool found = next->load(QLocale(info.locale.toString()), QStringLiteral("qt"), QStringLiteral("_"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Each install or removal sends LanguageChange; without either send it here.
    bool sent = false;
    if (found)
        sent = QCoreApplication::installTranslator(next.get());
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        sent = true;
    }
    m_qtTranslator = found ? std::move(next) : nullptr;
    // The first install() sends nothing by hand, as m_installed is still false then.
    if (!sent && m_installed) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(app, &change);
    }
    m_installed = true;
}
