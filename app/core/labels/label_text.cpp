/*
 * Turns a label into display text for an interface language. A label id is first matched to a
 * member function of the catalogue, and that member is then called on whichever catalogue is
 * current. The resolveLabelText overloads feed into one another: the widget one finds the
 * catalogue and locale, the next finds the member, and the last one chooses between the Japanese
 * texts, the catalogue text and the built-in fallbacks.
 */
#include "core/labels/label_text.h"

#include "core/i18n/l10n.h"


namespace {
// Pairs an id with a member rather than with a text, so one table serves the catalogue of every
// language.
struct LabelKey
{
    QStringView id;
    QString (AppLocalizations::*text)() const;
};

// Every lbl key is a label id; compared in this order.
const LabelKey kLabelKeys[] = {
    {u"lblPlay", &AppLocalizations::lblPlay},
    {u"lblPause", &AppLocalizations::lblPause},
    {u"lblStop", &AppLocalizations::lblStop},
    {u"lblNext", &AppLocalizations::lblNext},
    {u"lblPrevious", &AppLocalizations::lblPrevious},
    {u"lblRestart", &AppLocalizations::lblRestart},
    {u"lblRepeat", &AppLocalizations::lblRepeat},
    {u"lblSpeed", &AppLocalizations::lblSpeed},
    {u"lblSlower", &AppLocalizations::lblSlower},
    {u"lblFaster", &AppLocalizations::lblFaster},
    {u"lblMirror", &AppLocalizations::lblMirror},
    {u"lblRotate", &AppLocalizations::lblRotate},
    {u"lblYoutubeAdd", &AppLocalizations::lblYoutubeAdd},
    {u"lblLoopNone", &AppLocalizations::lblLoopNone},
    {u"lblLoopOne", &AppLocalizations::lblLoopOne},
    {u"lblLoopAll", &AppLocalizations::lblLoopAll},
    {u"lblLoop", &AppLocalizations::lblLoop},
    {u"lblFromHere", &AppLocalizations::lblFromHere},
    {u"lblToHere", &AppLocalizations::lblToHere},
    {u"lblRest", &AppLocalizations::lblRest},
    {u"lblPlaylist", &AppLocalizations::lblPlaylist},
    {u"lblPlaylists", &AppLocalizations::lblPlaylists},
    {u"lblUncategorized", &AppLocalizations::lblUncategorized},
    {u"lblLibrary", &AppLocalizations::lblLibrary},
    {u"lblBrowser", &AppLocalizations::lblBrowser},
    {u"lblSettings", &AppLocalizations::lblSettings},
    {u"lblBookmark", &AppLocalizations::lblBookmark},
    {u"lblDownload", &AppLocalizations::lblDownload},
    {u"lblAdd", &AppLocalizations::lblAdd},
    {u"lblDelete", &AppLocalizations::lblDelete},
    {u"lblEdit", &AppLocalizations::lblEdit},
    {u"lblSave", &AppLocalizations::lblSave},
    {u"lblCancel", &AppLocalizations::lblCancel},
    {u"lblOk", &AppLocalizations::lblOk},
    {u"lblFullScreen", &AppLocalizations::lblFullScreen},
    {u"lblExitFullScreen", &AppLocalizations::lblExitFullScreen},
    {u"lblToday", &AppLocalizations::lblToday},
    {u"lblThisWeek", &AppLocalizations::lblThisWeek},
    {u"lblPracticeTime", &AppLocalizations::lblPracticeTime},
    {u"lblGoal", &AppLocalizations::lblGoal},
    {u"lblMinutes", &AppLocalizations::lblMinutes},
    {u"lblSeconds", &AppLocalizations::lblSeconds},
    {u"lblHours", &AppLocalizations::lblHours},
    {u"lblVoice", &AppLocalizations::lblVoice},
    {u"lblVoiceHelp", &AppLocalizations::lblVoiceHelp},
    {u"lblVoiceWakeWord", &AppLocalizations::lblVoiceWakeWord},
    {u"lblCongratsDefault", &AppLocalizations::lblCongratsDefault},
    {u"lblNewPlaylist", &AppLocalizations::lblNewPlaylist},
    {u"lblColor", &AppLocalizations::lblColor},
    {u"lblNoVideos", &AppLocalizations::lblNoVideos},
    {u"lblDropHereToAdd", &AppLocalizations::lblDropHereToAdd},
    {u"lblRename", &AppLocalizations::lblRename},
    {u"lblReorder", &AppLocalizations::lblReorder},
    {u"lblList", &AppLocalizations::lblList},
    {u"lblBack", &AppLocalizations::lblBack},
    {u"lblEditLocked", &AppLocalizations::lblEditLocked},
    {u"lblEditUnlock", &AppLocalizations::lblEditUnlock},
    {u"lblRefresh", &AppLocalizations::lblRefresh},
    {u"lblForward", &AppLocalizations::lblForward},
    {u"lblClose", &AppLocalizations::lblClose},
    {u"lblLockOn", &AppLocalizations::lblLockOn},
    {u"lblNotes", &AppLocalizations::lblNotes},
    {u"lblCamera", &AppLocalizations::lblCamera},
    {u"lblBack10", &AppLocalizations::lblBack10},
    {u"lblForward10", &AppLocalizations::lblForward10},
    {u"lblTeacherMode", &AppLocalizations::lblTeacherMode},
    {u"lblReceiveInvite", &AppLocalizations::lblReceiveInvite},
    {u"lblMyShareAdd", &AppLocalizations::lblMyShareAdd},
    {u"lblMyShareSyncing", &AppLocalizations::lblMyShareSyncing},
    {u"lblMyShareSynced", &AppLocalizations::lblMyShareSynced},
    {u"lblReset", &AppLocalizations::lblReset},
    {u"lblBrowseList", &AppLocalizations::lblBrowseList},
};
} // namespace

// A linear scan with string comparisons, which is why a view that resolves its label repeatedly
// should keep the result. The member does not depend on the language and stays valid when the
// catalogue changes.
LabelMember labelMember(QStringView id)
{
    for (const LabelKey &k : kLabelKeys)
        if (k.id == id)
            return k.text;
    return nullptr;
}

// Reports a missing catalogue or an unknown id as no value. An empty catalogue text is still
// returned as a value here, unlike in resolveLabelText, which moves on to its fallbacks.
std::optional<QString> lookupLabel(const AppLocalizations *catalogue, QStringView id)
{
    const LabelMember member = labelMember(id);
    if (!catalogue || !member)
        return std::nullopt;
    // The parentheses are required, because a call binds tighter than ->*.
    return (catalogue->*member)();
}

// The member must be the one belonging to label.key; nothing here compares them. A null member or
// catalogue is allowed and leads to the fallback texts.
QString resolveLabelText(const AppLocalizations *catalogue, const AppLocaleTag &locale, const Label &label,
                         LabelMember member, RubyMode mode)
{
    // Only the language part is compared, so a region does not matter. Japanese never reads the
    // catalogue, and this is the only branch where mode has an effect.
    if (locale.language.compare(u"ja", Qt::CaseInsensitive) == 0)
        return label.resolve(mode);
    if (catalogue && member)
        if (QString text = (catalogue->*member)(); !text.isEmpty())
            return text;
    // With no usable catalogue text, lblNext gives "Next"; a label without English gives its
    // kanji, so the result is empty only if both are.
    return (label.english.isEmpty() ? label.kanji : label.english).toString();
}

QString resolveLabelText(const AppLocalizations *catalogue, const AppLocaleTag &locale, const Label &label,
                         RubyMode mode)
{
    return resolveLabelText(catalogue, locale, label, labelMember(label.key), mode);
}

QString resolveLabelText(const QWidget *context, const Label &label, RubyMode mode)
{
    // The catalogue is fetched only when the widget has localizations. Otherwise null is passed
    // on, and a language other than Japanese gets the built-in English or kanji.
    return resolveLabelText(localizationsOf(context) ? &l10n(context) : nullptr, viewLocale(context), label, mode);
}
