#include "video_list.h"

#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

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
    // Each change lays out every row again: only when it really changes.
    if (m_column->spacing() != spacing)
        m_column->setSpacing(spacing);
    // The same rows in the same order: nothing to lay out again; more rows after
    // the same ones (a long list built in parts): only those are added.
    if (rows.size() >= m_rows.size() && !m_rows.isEmpty() && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin())) {
        for (qsizetype i = m_rows.size(); i < rows.size(); ++i)
            m_column->insertWidget(m_column->count() - 1, rows[i]);
        m_rows = rows;
        return;
    }
    const QSet<QWidget *> staying(rows.cbegin(), rows.cend());
    for (QWidget *old : std::as_const(m_rows))
        if (!staying.contains(old))
            old->deleteLater();
    while (m_column->count())
        delete m_column->takeAt(m_column->count() - 1);
    m_rows = rows;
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
