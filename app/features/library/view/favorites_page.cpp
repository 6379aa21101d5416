#include "favorites_page.h"

#include "video_list.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/ruby_text_block.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/make_label.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "features/library/library_providers.h"
#include "stream_error_view.h"
#include "video_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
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
    row->addWidget(new EditLockToggleButton(std::nullopt, false, false, bar));
    row->addWidget(new KioskModeToggleButton(std::nullopt, std::nullopt, false, false, bar));
    column->addWidget(new PalvoHeaderSurface(false, std::nullopt, bar, this)); // the light look of app bars

    m_body = new QStackedWidget(this);
    QWidget *loading = makeBusyView(m_body);
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("empty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->addStretch();
    empty->addWidget(new PalvoIconView(PalvoIcon::starOutline, 80, false, false, m_empty), 0, Qt::AlignHCenter);
    empty->addSpacing(16);
    empty->addWidget(makeLabel(m_empty, l10n(this).gx1(), {.wrap = false, .align = Qt::AlignCenter, .points = 18, .color = QColor(0x75, 0x75, 0x75)}));
    empty->addSpacing(8);
    empty->addWidget(makeLabel(m_empty, l10n(this).gx2(), {.wrap = false, .align = Qt::AlignCenter, .points = 14, .color = QColor(0x9E, 0x9E, 0x9E)}));
    empty->addStretch();
    m_list = new VideoListArea(m_body);
    m_list->setMake([this](const Video &v, int i, QWidget *parent) {
        VideoRow::Options o;
        o.index = i;
        o.showPositionBadge = true;
        o.wideActions = m_wide;
        o.onSyncStatus = m_s.syncStatus;
        o.syncStates = m_s.syncStates;
        o.onTap = [this, id = v.id] {
            if (m_s.navigation.push)
                m_s.navigation.push(playerRoute(id, std::nullopt));
        };
        return new VideoRow(v, o, m_s.rotations, parent);
    });
    m_error = new StreamErrorView(m_body);
    m_body->addWidget(loading);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    m_body->addWidget(m_error);
    column->addWidget(m_body, 1);

    connect(m_s.favorites, &LibraryStreamBase::changed, this, &FavoritesPage::refresh);
    refresh();
}

void FavoritesPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = window()->width() >= LibraryPage::kNarrowWidth;
    if (wide != m_wide) {
        m_wide = wide;
        m_list->remakeRows();
    }
}

QWidget *FavoritesPage::errorView() const { return m_error; }

void FavoritesPage::refresh()
{
    if (m_error->showFailureOf(*m_s.favorites)) {
        m_body->setCurrentWidget(m_error);
        return;
    }
    if (!m_s.favorites->hasValue()) {
        m_body->setCurrentIndex(0);
        return;
    }
    const QList<Video> &videos = m_s.favorites->value();
    if (videos.isEmpty()) {
        m_body->setCurrentWidget(m_empty);
        return;
    }
    m_list->setVideos(videos);
    m_body->setCurrentWidget(m_list);
}
