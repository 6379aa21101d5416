#include "header_room.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QWidget>

namespace {
// A part takes its full form again only with this much to spare.
constexpr int kSpareToGrow = 8;
} // namespace

HeaderRoom::HeaderRoom(QWidget *row, QList<Part> parts) : QObject(row), m_row(row), m_parts(std::move(parts))
{
    row->installEventFilter(this);
}

bool HeaderRoom::eventFilter(QObject *watched, QEvent *event)
{
    // A change inside the row reaches it as a chain of layout requests; decide
    // once the chain has run, from size hints that are then current.
    if (watched == m_row && !m_pending && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            fit();
        });
    }
    return QObject::eventFilter(watched, event);
}

void HeaderRoom::fit()
{
    const QLayout *layout = m_row->layout();
    if (!layout || !m_row->isVisible())
        return;
    const int room = m_row->width();
    const int asked = layout->sizeHint().width();
    const qsizetype shortened = m_shortenedAt.size();
    if (asked > room) {
        if (shortened < m_parts.size()) {
            m_shortenedAt.append(room);
            m_parts[shortened].setShort(true);
        }
        return;
    }
    if (shortened > 0 && room > m_shortenedAt.last() && room - asked >= m_parts[shortened - 1].saving() + kSpareToGrow) {
        m_shortenedAt.removeLast();
        m_parts[shortened - 1].setShort(false);
    }
}
