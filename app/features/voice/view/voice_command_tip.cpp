#include "voice_command_tip.h"

#include "voice_help_content.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/scope/scope.h"
#include "features/settings/model/settings_state.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_locales.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The orange bubble with its tail at the bottom centre.
class TipBubble : public QWidget
{
public:
    TipBubble(const QString &heading, const QStringList &lines, QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("voiceTipBubble"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 22);
        auto *head = new QHBoxLayout;
        head->addWidget(new PalvoIconView(PalvoIcon::mic, 16, true, false, this));
        auto *title = new QLabel(heading, this);
        title->setStyleSheet(QStringLiteral("color: white; font-size: 13px; font-weight: bold;"));
        head->addWidget(title, 1);
        column->addLayout(head);
        for (const QString &line : lines) {
            auto *l = new QLabel(line, this);
            l->setObjectName(QStringLiteral("tipLine"));
            l->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 900;"));
            column->addWidget(l);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height();
        QPainterPath body;
        body.addRoundedRect(QRectF(0, 0, w, h - 12), 18, 18);
        QPainterPath tail;
        tail.moveTo(w / 2 - 12, h - 12);
        tail.lineTo(w / 2, h);
        tail.lineTo(w / 2 + 12, h - 12);
        tail.closeSubpath();
        const QPainterPath shape = body.united(tail);
        QLinearGradient fill(0, 0, w, h);
        fill.setColorAt(0, QColor(0xFF, 0xB3, 0x47));
        fill.setColorAt(1, QColor(0xFF, 0x7E, 0x3C));
        p.fillPath(shape, fill);
        p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.7)), 2));
        p.drawPath(shape);
    }
};

} // namespace

VoiceCommandTip::VoiceCommandTip(QWidget *control, QList<VoiceCommand> commands, BoolState &enabled,
                                 ActiveVoiceLocaleConfig &config, Clock &clock)
    : QObject(control), m_control(control), m_commands(std::move(commands)), m_enabled(enabled), m_config(config),
      m_clock(clock)
{
    control->installEventFilter(this);
}

VoiceCommandTip::~VoiceCommandTip()
{
    // The control leaves the screen: its bubble goes at once, without the animation.
    delete m_bubble.data();
}

VoiceCommandTip *VoiceCommandTip::attach(Scope &scope, QWidget *control, QList<VoiceCommand> commands)
{
    // A scope without the interface language (a test's bare controls) gets no tips.
    if (!control || !scope.peek(resolvedLocaleProvider))
        return nullptr;
    return new VoiceCommandTip(control, std::move(commands), scope.get(voiceCommandTipsEnabledProvider),
                               scope.get(activeVoiceLocaleConfigProvider), scope.get(clockProvider));
}

QStringList VoiceCommandTip::lines() const
{
    const VoiceLocaleConfig &config = m_config.value();
    QStringList out;
    for (VoiceCommand command : m_commands)
        if (const std::optional<QString> phrase = voiceTipPhrase(command, config))
            out << QStringLiteral("「") + config.wakeWord + QStringLiteral("、") + *phrase + QStringLiteral("」");
    return out;
}

bool VoiceCommandTip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control || !m_enabled.value() || m_commands.isEmpty())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        show();
        break;
    case QEvent::Leave:
        m_longPress.reset();
        hide();
        break;
    case QEvent::MouseButtonPress:
        // The press still reaches the control; held long enough, it opens the tip.
        m_longPress = m_clock.singleShot(usFromMs(kLongPressMs), [this] {
            auto done = std::move(m_longPress);
            show();
        });
        break;
    case QEvent::MouseButtonRelease:
        m_longPress.reset();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void VoiceCommandTip::show()
{
    if (!m_bubble) {
        QWidget *window = m_control->window();
        if (!m_control->isVisible() || !window || window == m_control)
            return;
        const QPoint anchor = m_control->mapTo(window, QPoint(m_control->width() / 2, 0));
        const QString heading = localizationsOf(m_control) ? l10n(m_control).vh49() : QString();
        auto *bubble = new TipBubble(heading, lines(), window);
        const int height = bubble->sizeHint().height();
        const int W = window->width();
        const int H = window->height();
        const int left = std::clamp(anchor.x() - kWidth / 2, kEdge, qMax(kEdge, W - kWidth - kEdge));
        const int fromBottom = std::clamp(H - anchor.y() + 10, kEdge, H);
        bubble->setGeometry(left, H - fromBottom - height, kWidth, height);
        bubble->show();
        bubble->raise();
        m_bubble = bubble;
    }
    m_autoHide = m_clock.singleShot(usFromMs(kAutoHideMs), [this] {
        auto done = std::move(m_autoHide);
        hide();
    });
}

void VoiceCommandTip::hide(bool immediate)
{
    m_autoHide.reset();
    if (!m_bubble)
        return;
    if (immediate) {
        m_closing.reset();
        delete m_bubble.data();
        return;
    }
    if (m_closing)
        return;
    const QPointer<QWidget> closing = m_bubble;
    m_closing = m_clock.singleShot(usFromMs(kCloseMs), [this, closing] {
        auto done = std::move(m_closing);
        // Only the bubble that was open when the close began.
        if (closing && closing == m_bubble)
            delete m_bubble.data();
    });
}
