#include "video_list.h"

#include <QVBoxLayout>

VideoListArea::VideoListArea(QWidget *parent) : QScrollArea(parent), m_inner(new QWidget), m_column(new QVBoxLayout(m_inner))
{
    setObjectName(QStringLiteral("videoList"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_column->setContentsMargins(m_side, 8, m_side, 8);
    setWidget(m_inner);
}

void VideoListArea::setRows(const QList<QWidget *> &rows, int spacing)
{
    for (QWidget *old : std::as_const(m_rows))
        if (!rows.contains(old))
            old->deleteLater();
    while (m_column->count())
        delete m_column->takeAt(0);
    m_rows = rows;
    m_column->setSpacing(spacing);
    for (QWidget *row : rows)
        m_column->addWidget(row);
    // The rows keep their own height: a row's inner stretches would otherwise
    // make it share the spare height with this one.
    m_column->addStretch(1);
}

void VideoListArea::setSideMargin(int margin)
{
    m_side = margin;
    m_column->setContentsMargins(margin, 8, margin, 8);
}
