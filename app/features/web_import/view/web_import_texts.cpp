/*
 * Turns an import's progress into one localized line, chosen by its step and filled in with the
 * tool name, megabyte counts or percentage where that step's text takes them.
 */
#include "web_import_texts.h"

QString webImportProgressText(const AppLocalizations &t, const WebImportProgress &p)
{
    using Step = WebImportProgress::Step;
    switch (p.step) {
    case Step::preparing: return t.wi4();
    case Step::findingTool: return t.wi9(p.tool);
    case Step::fetchingTool:
        // The total is shown only beside a received amount; a total alone falls through to the
        // text with just the tool name.
        if (p.megabytes && p.totalMegabytes)
            return t.wi12(p.tool, QString::number(*p.megabytes), QString::number(*p.totalMegabytes));
        if (p.megabytes)
            return t.wi11(p.tool, QString::number(*p.megabytes));
        return t.wi10(p.tool);
    case Step::unpackingTool: return t.wi13(p.tool);
    case Step::connecting: return t.wi5();
    // A number yt-dlp printed that does not read still shows that the download runs.
    case Step::downloading: return t.wi6(p.percent ? QString::number(*p.percent) : QStringLiteral("?"));
    case Step::merging: return t.wi7();
    case Step::retrying: return t.wi14();
    case Step::handingOver: return t.wi8();
    }
    // Reached only if step holds a value that no case above names.
    return t.wi4();
}
