/*
 * Builds and decodes the coded failure texts: text without the common prefix passes through
 * unchanged, and coded text is matched to a catalogue message.
 */
#include "core/i18n/service_errors.h"

#include "core/i18n/l10n.h"

namespace {
constexpr QStringView kPrefix = u"palvo:err:";
constexpr QStringView kNetwork = u"palvo:err:network";
} // namespace

QString errNetwork(int status)
{
    return kNetwork.toString() + u':' + QString::number(status);
}

QString serviceErrorMessage(const AppLocalizations &l10n, const std::optional<QString> &text)
{
    const QString t = text.value_or(QString());
    if (!t.startsWith(kPrefix))
        return t;
    // Matched by prefix, ahead of the whole-word codes, because a detail may follow: in
    // "palvo:err:network:404" the code is 17 characters long, so the detail starts at 18 and reads
    // "404".
    if (t.startsWith(kNetwork)) {
        // The detail follows the code and its colon.
        const qsizetype detailAt = kNetwork.size() + 1;
        return l10n.gx15(t.size() > detailAt ? t.mid(detailAt) : QString());
    }
    const QStringView code = QStringView(t).mid(kPrefix.size());
    if (code == u"bad_response")
        return l10n.gx14();
    if (code == u"no_camera")
        return l10n.gx17();
    if (code == u"no_mic")
        return l10n.rm9();
    if (code == u"bad_youtube_url")
        return l10n.gx19();
    if (code == u"download_failed")
        return l10n.gx20();
    // A code not listed above ends here, so the raw code is not shown.
    return l10n.gx16();
}

QString serviceErrorMessage(const QWidget *context, const std::optional<QString> &text)
{
    return serviceErrorMessage(l10n(context), text);
}
