/*
 * Builds a library page's header and changes its look afterwards. addLibraryHeader fills the
 * caller's row with the title, an optional sync mark, a stretch and two action groups, then hands
 * the bar to a tinted surface at the end of the page's column. The returned struct holds plain
 * pointers to these widgets, which is why its const methods can still change them. Both groups
 * exist from the start and setNarrow picks the one shown, so the page has to call it once before
 * it appears and again when its width changes.
 */
#include "library_header.h"

#include "library_navigation.h"
#include "library_page.h"

#include "core/help/help.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

void LibraryHeader::show(const QColor &tint, const QString &titleText) const
{
    surface->setTint(tint);
    title->setFullText(titleText);
    // Starts from the title's current palette, so that only the text colour changes.
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, PalvoHeaderSurface::inkOn(tint));
    title->setPalette(p);
}

void LibraryHeader::setNarrow(bool narrow) const
{
    narrowActions->setVisible(narrow);
    wideActions->setVisible(!narrow);
}

LibraryHeader addLibraryHeader(const LibraryPageServices &services, HelpTopic help, QWidget *bar, QHBoxLayout *row,
                               const std::function<LabeledIconButtonRow *(QHBoxLayout *wide, QWidget *actions)> &wideLead,
                               const QColor &tint, QVBoxLayout *column, QWidget *page)
{
    LibraryHeader header;
    header.title = new ElidedLabel(bar);
    header.title->setObjectName(QStringLiteral("headerTitle"));
    header.title->setTextFormat(Qt::PlainText);
    header.title->setFont(sizedFont(header.title->font(), 19, QFont::Black));
    row->addWidget(header.title);
    if (services.makeSyncIndicator) { // right after the title
        row->addSpacing(6);
        row->addWidget(services.makeSyncIndicator(bar));
    }
    // Takes up the spare width, which keeps the visible action group at the far end of the row.
    row->addStretch(1);

    header.narrowActions = new QWidget(bar);
    auto *narrow = new QHBoxLayout(header.narrowActions);
    narrow->setContentsMargins(0, 0, 8, 0);
    narrow->setSpacing(0);
    narrow->addWidget(new HelpButton(help, std::nullopt, false, false, header.narrowActions));
    narrow->addWidget(new EditLockToggleButton(services.kit.editLock, services.kit.pinPrompt, std::nullopt, false, false,
                                               header.narrowActions));
    row->addWidget(header.narrowActions);

    header.wideActions = new QWidget(bar);
    header.wideActions->setObjectName(QStringLiteral("wideActions"));
    auto *wide = new QHBoxLayout(header.wideActions);
    wide->setContentsMargins(0, 0, 8, 0);
    wide->setSpacing(0);
    // Runs before the shared buttons are added, because the layout places widgets in the order
    // they are inserted.
    LabeledIconButtonRow *shortens = wideLead(wide, header.wideActions);
    wide->addWidget(new HelpButton(help, std::nullopt, false, false, header.wideActions));
    wide->addWidget(new EditLockToggleButton(services.kit.editLock, services.kit.pinPrompt, std::nullopt, false, false,
                                             header.wideActions));
    wide->addWidget(
        new KioskModeToggleButton(services.kit.kiosk, std::nullopt, std::nullopt, false, false, header.wideActions));
    // Null without a session; giveHeaderTitleItsRoom accepts that and then works with the page's
    // button alone.
    AccountBadge *badge = addAccountBadge(services, false, wide, header.wideActions);
    row->addWidget(header.wideActions);
    giveHeaderTitleItsRoom(bar, badge, shortens);

    header.surface = new PalvoHeaderSurface(false, tint, bar, page);
    header.surface->setObjectName(QStringLiteral("header"));
    column->addWidget(header.surface);
    if (services.makeSyncStatusBar)
        column->addWidget(services.makeSyncStatusBar(page));
    return header;
}
