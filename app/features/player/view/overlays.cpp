#include "overlays.h"

#include "features/player/view/view_texts.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

CountdownPose CountdownPose::at(qint64 ms)
{
    const double t = std::clamp(double(ms) / kDurationMs, 0.0, 1.0);
    CountdownPose pose;
    pose.scale = 1.8 - 1.0 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    pose.opacity = t <= 0.6 ? 1.0 : (1.0 - t) / 0.4;
    return pose;
}

AbCountdownOverlay::AbCountdownOverlay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

AbCountdownOverlay::~AbCountdownOverlay() = default;

int AbCountdownOverlay::popTimeMs() const { return m_pop ? m_pop->currentTime() : -1; }

void AbCountdownOverlay::setCountdown(std::optional<int> seconds)
{
    if (seconds == m_value)
        return;
    m_value = seconds;
    delete m_pop;
    m_pop = nullptr;
    setVisible(m_value.has_value());
    if (m_value) {
        // A fresh number, a fresh pop.
        m_pop = new QVariantAnimation(this);
        m_pop->setStartValue(0);
        m_pop->setEndValue(CountdownPose::kDurationMs);
        m_pop->setDuration(CountdownPose::kDurationMs);
        connect(m_pop, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_pop->start();
    }
    update();
}

void AbCountdownOverlay::paintEvent(QPaintEvent *)
{
    if (!m_value)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    const CountdownPose pose = this->pose();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pose.opacity);
    p.translate(rect().center());
    p.scale(pose.scale, pose.scale);
    QColor fill(0xED, 0x7E, 0x0E);
    fill.setAlphaF(0.85);
    p.setBrush(fill);
    p.setPen(QPen(QColor(0xFF, 0x9C, 0x2A), 3));
    p.drawEllipse(QPointF(), 60, 60);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(64);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(-60, -60, 120, 120), Qt::AlignCenter, QString::number(*m_value));
}

RestOverlay::RestOverlay(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    const auto big = [](QLabel *label, double points) {
        QFont f = label->font();
        f.setBold(true);
        f.setPointSizeF(points);
        label->setFont(f);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: white;"));
    };
    m_title = new QLabel(viewTexts(this).lblRest(), this);
    big(m_title, 32);
    column->addWidget(m_title);
    column->addSpacing(16);
    m_seconds = new QLabel(this);
    big(m_seconds, 96);
    column->addWidget(m_seconds);
    column->addSpacing(24);
    m_next = new QPushButton(viewTexts(this).lblNext(), this);
    QFont f = m_next->font();
    f.setBold(true);
    f.setPointSizeF(22);
    m_next->setFont(f);
    m_next->setStyleSheet(QStringLiteral("QPushButton { background: #D9A417; color: white; border-radius: 12px; padding: 10px 24px; }"));
    column->addWidget(m_next, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(m_next, &QPushButton::clicked, this, &RestOverlay::skipRequested);
}

void RestOverlay::setRemaining(int seconds)
{
    m_seconds->setText(QString::number(seconds));
    m_next->setVisible(seconds > 0);
}

bool RestOverlay::nextShown() const { return !m_next->isHidden(); }

void RestOverlay::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 178));
}

std::optional<VideoNote> activeNote(const QList<VideoNote> &notes, qint64 positionMs)
{
    for (auto it = notes.crbegin(); it != notes.crend(); ++it) {
        if (it->positionMs <= positionMs)
            return positionMs - it->positionMs < 5000 ? std::optional<VideoNote>(*it) : std::nullopt;
    }
    return std::nullopt;
}

MemoTelopOverlay::MemoTelopOverlay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MemoTelopOverlay::setNotes(std::optional<QList<VideoNote>> notes)
{
    m_notes = std::move(notes);
    refresh();
}

void MemoTelopOverlay::setPositionSeconds(qint64 wholeSeconds)
{
    if (wholeSeconds == m_seconds)
        return;
    m_seconds = wholeSeconds;
    refresh();
}

void MemoTelopOverlay::refresh()
{
    std::optional<VideoNote> next = m_notes ? activeNote(*m_notes, m_seconds * 1000) : std::nullopt;
    const bool same = next.has_value() == m_shown.has_value()
                      && (!next || (next->id == m_shown->id && next->body == m_shown->body));
    if (same)
        return;
    m_shown = std::move(next);
    update();
}

void MemoTelopOverlay::paintEvent(QPaintEvent *)
{
    if (!m_shown)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(28);
    p.setFont(font);
    const QRectF box = rect().adjusted(2, 2, -2, -2);
    p.setBrush(QColor(0, 0, 0, 178));
    p.setPen(QPen(QColor(0xFF, 0xD4, 0x3B), 2));
    p.drawRoundedRect(box, 16, 16);
    p.setPen(Qt::white);
    const QRectF textBox = box.adjusted(16, 8, -16, -8);
    const QFontMetricsF metrics(font);
    // At most three lines; the last one is cut.
    QString text = m_shown->body;
    if (metrics.boundingRect(textBox, Qt::TextWordWrap | Qt::AlignCenter, text).height() > 3 * metrics.lineSpacing())
        text = metrics.elidedText(text, Qt::ElideRight, textBox.width() * 3);
    p.drawText(textBox, Qt::TextWordWrap | Qt::AlignCenter, text);
}
