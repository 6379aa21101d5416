/*
 * Shows the favourite videos under a header bar with a back button, a title and the lock and kiosk
 * toggles. The favourites stream drives the page: each change runs refresh, which lets the list
 * body choose what to show and passes it the videos when that is the list. The rows are made by a
 * callback that reads the page's current width class, so a change of that class has to remake
 * them.
 */
#include "favorites_page.h"

#include "video_list.h"
#include "stream_error_view.h"
#include "video_list_body.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/ruby_text_block.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/make_label.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "features/library/library_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

} // namespace

FavoritesPage::FavoritesPage(LibraryPageServices services, QWidget *parent)
    : QWidget(parent), m_s(std::move(services))
{
    setObjectName(QStringLiteral("favoritesPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 4, 8, 4);
    row->setSpacing(0);
    row->addWidget(backToLibraryButton(m_s.navigation, parent, 76, 150, bar));
    row->addSpacing(8);
    row->addWidget(new PalvoIconView(PalvoIcon::star, 28, false, false, bar));
    row->addSpacing(8);
    row->addWidget(new RubyLabel(Labels::lblBookmark, LabelTextStyle{22.0, QFont::Bold, std::nullopt}, bar));
    row->addStretch();
    row->addWidget(new EditLockToggleButton(m_s.kit.editLock, m_s.kit.pinPrompt, std::nullopt, false, false, bar));
    row->addWidget(new KioskModeToggleButton(m_s.kit.kiosk, std::nullopt, std::nullopt, false, false, bar));
    column->addWidget(new PalvoHeaderSurface(false, std::nullopt, bar, this)); // the light look of app bars

    // Builds the view for an empty list: an icon and two lines of text, held in the middle by a
    // stretch at either end. The texts are read when the builder runs.
    m_body = new VideoListBody([this](QWidget *body) {
        auto *view = new QWidget(body);
        auto *empty = new QVBoxLayout(view);
        empty->addStretch();
        empty->addWidget(new PalvoIconView(PalvoIcon::starOutline, 80, false, false, view), 0, Qt::AlignHCenter);
        empty->addSpacing(16);
        empty->addWidget(makeLabel(view, l10n(this).gx1(), {.wrap = false, .align = Qt::AlignCenter, .points = 18, .color = QColor(0x75, 0x75, 0x75)}));
        empty->addSpacing(8);
        empty->addWidget(makeLabel(view, l10n(this).gx2(), {.wrap = false, .align = Qt::AlignCenter, .points = 14, .color = QColor(0x9E, 0x9E, 0x9E)}));
        empty->addStretch();
        return view;
    }, this);
    // Captures `this` and not the value of m_wide, so rows made after a resize get the new layout
    // without setting the callback again.
    m_body->list()->setMake([this](const Video &v, int i, QWidget *parent) {
        return makeLibraryVideoRow(m_s, v, i, m_wide, std::nullopt, parent);
    });
    // The stretch factor gives the body all height that the bar leaves.
    column->addWidget(m_body, 1);

    connect(m_s.favorites, &LibraryStreamBase::changed, this, &FavoritesPage::refresh);
    // The signal only tells of later changes, so what the stream holds already is shown by this
    // first call.
    refresh();
}

void FavoritesPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Measured on the whole window and not on this page, so the page's own width does not decide
    // the layout.
    const bool wide = window()->width() >= LibraryPage::kNarrowWidth;
    // Rows are remade only when the width crosses the limit, not at each step of a resize. m_wide
    // is set first because the row callback reads it.
    if (wide != m_wide) {
        m_wide = wide;
        m_body->list()->remakeRows();
    }
}

VideoListArea *FavoritesPage::list() const { return m_body->list(); }
QWidget *FavoritesPage::emptyView() const { return m_body->emptyView(); }
QWidget *FavoritesPage::errorView() const { return m_body->errorView(); }

// The body picks its state from the stream; the value is read only when that state is the video
// list, so the other states need no videos.
void FavoritesPage::refresh()
{
    if (m_body->showStateOf(*m_s.favorites) == VideoListBody::Shows::videos)
        m_body->showVideos(m_s.favorites->value());
}
