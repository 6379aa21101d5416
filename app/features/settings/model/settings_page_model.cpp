/*
 * Works out what the settings page shows and what it stores, in free functions that share no
 * state. The section list follows from three flags. Going out, stored texts and seconds become
 * display values, with setting keys supplying their defaults; coming in, typed text is parsed
 * first and then scaled and range-checked for storage.
 */
#include "settings_page_model.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

#include <limits>

QList<SettingsSection> settingsSections(const SettingsSectionInputs &in)
{
    using S = SettingsSection;
    QList<S> out{S::header, S::account, S::sync, S::kiosk, S::profileAtStartup,
                 S::animation, S::metronomeLook, S::metronomeSound, S::kidMode};
    if (in.hasReadingAid)
        out << S::displayMode;
    out << S::privacy << S::displayLanguage;
    if (in.hasReadingAid && !in.adultMode)
        out << S::readingAid;
    out << S::practice;
    if (in.voiceAvailable)
        out << S::voice;
    return out;
}

QString formatGoalMinutes(const AppLocalizations &t, qint64 seconds)
{
    // Whole minutes only: 59 seconds give 0 minutes, and 5400 give m = 90, so h = 1 and r = 30.
    const qint64 m = seconds / 60;
    if (m < 60)
        return t.un2(QString::number(m));
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    return r == 0 ? t.un3(QString::number(h)) : t.un4(QString::number(h), QString::number(r));
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    // The pattern admits only ASCII digits after the sign; a number too long for 64 bits passes it
    // and is turned away by `ok` below.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

qint64 wholeNumberOr(const std::optional<QString> &stored, qint64 fallback)
{
    const std::optional<int> value = stored ? SettingText::whole(*stored) : std::nullopt;
    return value ? *value : fallback;
}

qint64 settingsNumber(const QMap<QString, QString> &settings, const SettingKey<int> &setting)
{
    const auto it = settings.constFind(setting.name());
    return setting.read(it == settings.constEnd() ? std::nullopt : std::optional<QString>(*it));
}

QString congratsShown(const AppLocalizations &t, const std::optional<QString> &stored)
{
    return stored && !stored->isEmpty() ? *stored : t.lblCongratsDefault();
}

bool autoHideShowsSeconds(const std::optional<QString> &storedMode)
{
    // A missing mode reads as the key's default, minimize, so the row shows.
    return SettingKeys::autoHideMode.read(storedMode) != AutoHideMode::off;
}

QString updateCheckMessage(const AppLocalizations &t, std::optional<bool> result,
                           const std::optional<QString> &statusLine)
{
    // An empty optional does not equal true, so it goes on to the failure text; false means up to
    // date.
    if (result == true)
        return {};
    QString text = result ? t.updateUpToDate() : t.updateCheckFailed();
    if (statusLine && !statusLine->isEmpty())
        text += QLatin1Char('\n') + *statusLine;
    return text;
}

std::optional<int> storedSettingNumber(qint64 n, qint64 scale)
{
    qint64 stored = 0;
    // The overflow test must come first, since `stored` is meaningful only when the product fits
    // 64 bits. With scale 60, 35791394 gives 2147483640 and is kept, while 35791395 gives
    // 2147483700 and yields none.
    if (__builtin_mul_overflow(n, scale, &stored) || stored < std::numeric_limits<int>::min()
        || stored > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(stored);
}
