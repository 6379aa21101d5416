#include "voice_help_dialog.h"

#include "voice_help_content.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/widgets/modal_barrier.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"
#include "features/voice/model/voice_recognizer.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *label(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    return l;
}

const QString kDim = QStringLiteral("color: rgba(255,255,255,0.6); font-size: 12px;");
const QString kRed = QStringLiteral("color: #FF5252; font-weight: bold;");

// The icon's shape filled with one colour.
void paintVoiceHelpIconIn(QPainter &p, const QRectF &box, PalvoIcon icon, const QColor &colour, qreal dpr)
{
    QImage shape((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(dpr);
    shape.fill(Qt::transparent);
    {
        QPainter s(&shape);
        const QRectF local(QPointF(0, 0), box.size());
        paintPalvoIcon(s, local, icon, true, false);
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(local, colour);
    }
    p.drawImage(box.topLeft(), shape);
}

QColor mixVoiceHelpColours(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

} // namespace

AliasMarquee::AliasMarquee(QStringList aliases, Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_aliases(std::move(aliases))
{
    setObjectName(QStringLiteral("aliasLine"));
    setFixedHeight(kLineHeight);
    if (m_aliases.size() > 1)
        m_timer = clock.periodic(usFromMs(kStepMs), [this] {
            m_previous = m_index;
            m_index = (m_index + 1) % int(m_aliases.size());
            m_stepUs = m_clock.nowUs();
            m_stepped = true;
            m_frames = m_clock.periodic(usFromMs(16), [this] {
                update();
                if (m_clock.nowUs() - m_stepUs >= usFromMs(kSlideMs))
                    m_frames.reset();
            });
            update();
        });
}

double AliasMarquee::slide() const
{
    if (!m_stepped)
        return 1;
    const double t = std::clamp(double(m_clock.nowUs() - m_stepUs) / double(usFromMs(kSlideMs)), 0.0, 1.0);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

void AliasMarquee::drawAlias(QPainter &p, const QString &text, double dy)
{
    QFont f = font();
    f.setPixelSize(11);
    // Scaled down, never up, to fit the width.
    const int natural = QFontMetrics(f).horizontalAdvance(text);
    if (natural > width() && natural > 0)
        f.setPixelSize(qMax(6, 11 * width() / natural));
    p.setFont(f);
    p.drawText(QRectF(rect()).translated(0, dy), Qt::AlignCenter, text);
}

void AliasMarquee::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    p.setPen(QColor(255, 255, 255, 150));
    const double e = slide();
    if (e < 1)
        drawAlias(p, previous(), -kLineHeight * e);
    drawAlias(p, current(), kLineHeight * (1 - e));
}

LinearRamp::LinearRamp(Clock &clock, qint64 lengthMs, double value)
    : m_clock(clock), m_lengthUs(usFromMs(lengthMs)), m_from(value), m_to(value), m_startUs(clock.nowUs())
{
}

double LinearRamp::value() const
{
    const double t = std::clamp(double(m_clock.nowUs() - m_startUs) / double(m_lengthUs), 0.0, 1.0);
    return m_from + (m_to - m_from) * t;
}

void LinearRamp::moveTo(double target, std::function<void()> frame)
{
    if (target == m_to)
        return;
    m_from = value();
    m_to = target;
    m_startUs = m_clock.nowUs();
    run(std::move(frame));
}

void LinearRamp::continueFrom(const LinearRamp &other, std::function<void()> frame)
{
    m_from = other.m_from;
    m_to = other.m_to;
    m_startUs = other.m_startUs;
    if (value() != m_to)
        run(std::move(frame));
}

void LinearRamp::run(std::function<void()> frame)
{
    m_frames = m_clock.periodic(usFromMs(16), [this, frame] {
        frame();
        if (m_clock.nowUs() - m_startUs >= m_lengthUs)
            m_frames.reset();
    });
    frame();
}

VoiceLevelBar::VoiceLevelBar(Clock &clock, double initialFill, QWidget *parent)
    : QWidget(parent), m_fill(clock, kMoveMs, initialFill)
{
    setObjectName(QStringLiteral("levelBar"));
    setFixedHeight(kHeight);
    setMinimumWidth(40);
}

void VoiceLevelBar::setFill(double fraction)
{
    m_fill.moveTo(std::clamp(fraction, 0.0, 1.0), [this] { update(); });
}

double VoiceLevelBar::shownFill() const { return m_fill.value(); }

void VoiceLevelBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const double barWidth = shownFill() * width();
    if (barWidth <= 0)
        return;
    const QRectF bar(track.left(), track.top(), barWidth, kHeight);
    // Along the bar, not the track: a short bar is green to orange too.
    QLinearGradient colours(bar.topLeft(), bar.topRight());
    colours.setColorAt(0, QColor(0x00, 0xE6, 0x76));
    colours.setColorAt(0.6, QColor(0xFF, 0xFF, 0x00));
    colours.setColorAt(1, QColor(0xFF, 0x98, 0x00));
    p.setBrush(colours);
    p.drawRoundedRect(bar, qMin(kHeight / 2.0, barWidth / 2), kHeight / 2.0);
}

const QColor VoiceBadge::kOnDisc = QColor(0x69, 0xF0, 0xAE, 46);
const QColor VoiceBadge::kOffDisc = QColor(255, 255, 255, 15);
const QColor VoiceBadge::kOnIcon = QColor(0x69, 0xF0, 0xAE);
const QColor VoiceBadge::kOffIcon = QColor(255, 255, 255, 97);

VoiceBadge::VoiceBadge(Clock &clock, bool listening, QWidget *parent)
    : QWidget(parent), m_on(clock, kChangeMs, listening ? 1 : 0)
{
    setObjectName(QStringLiteral("voiceBadge"));
    setFixedSize(kSize, kSize);
}

void VoiceBadge::continueFrom(const VoiceBadge &before)
{
    const bool target = listening();
    m_on.continueFrom(before.m_on, [this] { update(); });
    setListening(target);
}

void VoiceBadge::setListening(bool listening) { m_on.moveTo(listening ? 1 : 0, [this] { update(); }); }

// Linear: the change has no curve of its own.
double VoiceBadge::shownOn() const { return m_on.value(); }

QColor VoiceBadge::discColour() const { return mixVoiceHelpColours(kOffDisc, kOnDisc, shownOn()); }

void VoiceBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(discColour());
    p.drawEllipse(QRectF(rect()));
    const QRectF box(QPointF(kSize - kIconSize, kSize - kIconSize) / 2, QSizeF(kIconSize, kIconSize));
    paintVoiceHelpIconIn(p, box, icon(), listening() ? kOnIcon : kOffIcon, devicePixelRatioF());
}

const QColor VoiceMatchChip::kGreen = QColor(0x69, 0xF0, 0xAE);

VoiceMatchChip::VoiceMatchChip(VoiceCommand command, PalvoIcon icon, QString label, QWidget *parent)
    : QWidget(parent), m_command(command), m_icon(icon), m_label(std::move(label))
{
    setObjectName(QStringLiteral("matchChip"));
    setFixedSize(sizeHint());
}

QFont VoiceMatchChip::labelFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

QSize VoiceMatchChip::sizeHint() const
{
    const int text = QFontMetrics(labelFont()).horizontalAdvance(m_label);
    return {kHeight / 2 + kIconSize + 6 + text + kHeight / 2, kHeight};
}

void VoiceMatchChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = kGreen, border = kGreen;
    fill.setAlphaF(0.15);
    border.setAlphaF(0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QRectF iconBox(kHeight / 2.0, (kHeight - kIconSize) / 2.0, kIconSize, kIconSize);
    paintVoiceHelpIconIn(p, iconBox, m_icon, kGreen, devicePixelRatioF());
    p.setPen(kGreen);
    p.setFont(labelFont());
    p.drawText(QRectF(iconBox.right() + 6, 0, width() - iconBox.right() - 6, kHeight), Qt::AlignVCenter | Qt::AlignLeft,
               m_label);
}

VoiceHelpDialog::VoiceHelpDialog(VoiceHelpDeps deps, QWidget *parent) : QWidget(parent), m_deps(deps)
{
    setObjectName(QStringLiteral("voiceHelp"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#voiceHelp { background: #12121F; border-radius: 28px; } QLabel { color: white; }"));
    m_layout = new QVBoxLayout(this);
    m_wasEnabled = m_deps.recognizer->state().enabled;
    connect(m_deps.recognizer, &VoiceRecognizer::changed, this, [this](const VoiceState &state) {
        // Switching voice off ends the test.
        if (m_wasEnabled && !state.enabled)
            m_testMode = false;
        m_wasEnabled = state.enabled;
        rebuild();
    });
    connect(m_deps.config, &ActiveVoiceLocaleConfig::changed, this, [this] { rebuild(); });
    connect(m_deps.feedbackEnabled, &BoolState::changed, this, [this] { rebuild(); });
    connect(m_deps.tipsEnabled, &BoolState::changed, this, [this] { rebuild(); });
    rebuild();
}

void VoiceHelpDialog::setTestMode(bool on)
{
    m_testMode = on;
    rebuild();
}

void VoiceHelpDialog::rebuild()
{
    if (m_content) {
        // Gone from the layout and the screen now; deleted once its signals are done.
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    const VoiceState &state = m_deps.recognizer->state();
    column->addWidget(buildHeader(state));
    auto *scroll = new QScrollArea(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildBody(state));
    // The dialog's dark ground shows through the scrolled body.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->widget()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addWidget(buildFooter(state));
    m_layout->addWidget(m_content);
}

QWidget *VoiceHelpDialog::buildHeader(const VoiceState &state)
{
    const AppLocalizations &t = l10n(this);
    auto *header = new QWidget(m_content);
    auto *row = new QHBoxLayout(header);
    auto *badge = new VoiceBadge(*m_deps.clock, state.listening, header);
    if (m_badge)
        badge->continueFrom(*m_badge);
    m_badge = badge;
    row->addWidget(badge);
    row->addWidget(label(t.lblVoiceHelp(), QStringLiteral("font-size: 18px; font-weight: bold;"), header));
    row->addStretch();
    auto *onOff = label(state.enabled ? QStringLiteral("ON") : QStringLiteral("OFF"),
                        state.enabled ? QStringLiteral("color: #69F0AE; font-weight: bold;") : kDim, header);
    onOff->setObjectName(QStringLiteral("onOff"));
    row->addWidget(onOff);
    auto *toggle = new QCheckBox(header);
    toggle->setObjectName(QStringLiteral("voiceSwitch"));
    toggle->setChecked(state.enabled);
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_deps.recognizer->setEnabled(on); });
    row->addWidget(toggle);
    auto *close = new QPushButton(header);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setText(QStringLiteral("✕"));
    connect(close, &QPushButton::clicked, this, &VoiceHelpDialog::closeRequested);
    row->addWidget(close);
    return header;
}

QWidget *VoiceHelpDialog::buildBody(const VoiceState &state)
{
    const AppLocalizations &t = l10n(this);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    if (state.enabled && !state.available && state.modelStatus == ModelStatus::notNeeded) {
        auto *banner = new QWidget(body);
        banner->setObjectName(QStringLiteral("unavailableBanner"));
        banner->setStyleSheet(QStringLiteral("background: rgba(255,82,82,0.12); border-radius: 12px;"));
        auto *lines = new QVBoxLayout(banner);
        lines->addWidget(label(t.vh26(), kRed, banner));
        if (state.lastError)
            lines->addWidget(label(*state.lastError, kDim, banner));
        lines->addWidget(label(t.vh25(), kDim, banner));
        column->addWidget(banner);
        return body;
    }
    QString wake;
    if (state.requireWake && !state.wakeWord.isEmpty())
        wake = QStringLiteral("<span style='color:#FF9500;font-weight:bold'>「%1、</span><i style='color:#999'>%2</i>"
                              "<span style='color:#FF9500;font-weight:bold'>」</span>")
                   .arg(state.wakeWord.toHtmlEscaped(), t.vh17().toHtmlEscaped());
    else
        wake = t.vh16().toHtmlEscaped();
    auto *banner = label(wake, QString(), body);
    banner->setObjectName(QStringLiteral("wakeBanner"));
    banner->setTextFormat(Qt::RichText);
    column->addWidget(banner);

    const VoiceLocaleConfig &config = m_deps.config->value();
    if (m_testMode) {
        const VoiceTestLines lines = voiceTestLines(state);
        auto *panel = new QWidget(body);
        panel->setObjectName(QStringLiteral("testPanel"));
        auto *rows = new QVBoxLayout(panel);
        auto *levelRow = new QHBoxLayout;
        levelRow->addWidget(new PalvoIconView(lines.soundPresent ? PalvoIcon::mic : PalvoIcon::micOff, 18, true,
                                              !lines.soundPresent, panel));
        auto *bar = new VoiceLevelBar(*m_deps.clock, m_levelBar ? m_levelBar->shownFill() : 0.0, panel);
        bar->setFill(lines.fill);
        m_levelBar = bar;
        levelRow->addWidget(bar, 1);
        auto *level = label(lines.levelText, kDim, panel);
        level->setObjectName(QStringLiteral("levelText"));
        level->setWordWrap(false);
        level->setProperty("fill", lines.fill);
        levelRow->addWidget(level);
        rows->addLayout(levelRow);
        if (lines.hint == VoiceTestLines::Hint::tooQuiet)
            rows->addWidget(label(t.vh11(), QStringLiteral("color: orange;"), panel));
        else if (lines.hint == VoiceTestLines::Hint::noAudio)
            rows->addWidget(label(t.vh10(), kDim, panel));
        if (lines.stop == VoiceTestLines::Stop::error)
            rows->addWidget(label(QStringLiteral("⚠ ") + *state.lastError, kRed, panel));
        else if (lines.stop == VoiceTestLines::Stop::off)
            rows->addWidget(label(t.vh9(), kDim, panel));
        if (lines.result) {
            rows->addWidget(label(QStringLiteral("「") + *state.lastRawText + QStringLiteral("」"), QString(), panel));
            auto *result = new QHBoxLayout;
            if (const std::optional<VoiceCommand> command = state.lastMatchedCommand) {
                result->addWidget(new PalvoLineIconView(PalvoLineIcon::check, 18, VoiceMatchChip::kGreen, panel));
                result->addWidget(new VoiceMatchChip(*command, voiceCard(*command, config).icon,
                                                     voiceCommandLabel(*command, config), panel));
            } else {
                result->addWidget(new PalvoLineIconView(PalvoLineIcon::close, 18, QColor(0xFF5252), panel));
                auto *none = label(t.vh7(), kRed, panel);
                none->setObjectName(QStringLiteral("noMatch"));
                result->addWidget(none);
            }
            result->addStretch();
            rows->addLayout(result);
        }
        if (lines.prompt)
            rows->addWidget(label(t.vh8(), kDim, panel));
        column->addWidget(panel);
        return body;
    }

    const QStringList groupLabels{t.vh1(), t.vh2(), t.vh3(), t.vh4(), t.vh5(), t.vh6()};
    int g = 0;
    for (const VoiceCardGroup &group : voiceCardGroups()) {
        QColor faded = group.colour;
        faded.setAlphaF(0.8);
        column->addWidget(label(groupLabels[g++], QStringLiteral("color: %1; font-weight: bold; font-size: 12px;")
                                                      .arg(faded.name(QColor::HexArgb)),
                                body));
        auto *cards = new QHBoxLayout;
        for (VoiceCommand command : group.commands) {
            const VoiceCard card = voiceCard(command, config);
            auto *box = new QWidget(body);
            box->setObjectName(QStringLiteral("card_") + nameOf(command));
            box->setProperty("phrase", card.phrase);
            box->setProperty("iconName", card.iconName);
            auto *lines = new QVBoxLayout(box);
            lines->addWidget(new PalvoIconView(card.icon, 20, true, false, box), 0, Qt::AlignHCenter);
            auto *main = label(card.phrase, QStringLiteral("font-weight: bold;"), box);
            main->setWordWrap(false);
            main->setAlignment(Qt::AlignCenter);
            lines->addWidget(main);
            if (!card.aliases.isEmpty())
                lines->addWidget(new AliasMarquee(card.aliases, *m_deps.clock, box));
            cards->addWidget(box, 1);
        }
        column->addLayout(cards);
    }

    // The hint switches: stored first, the state follows only once stored.
    const auto hint = [&](const QString &name, const QString &title, const QString &subtitle, BoolState &state,
                          QFuture<DbStatus> (SettingsRepository::*store)(bool)) {
        auto *row = new QWidget(body);
        auto *line = new QHBoxLayout(row);
        auto *texts = new QVBoxLayout;
        texts->addWidget(label(title, QStringLiteral("font-weight: bold;"), row));
        texts->addWidget(label(subtitle, kDim, row));
        line->addLayout(texts, 1);
        auto *toggle = new QCheckBox(row);
        toggle->setObjectName(name);
        toggle->setChecked(state.value());
        SettingsRepository *settings = m_deps.settings;
        connect(toggle, &QCheckBox::toggled, this, [this, settings, store, &state, toggle](bool on) {
            (settings->*store)(on).then(this, [&state, on, toggle](const DbStatus &status) {
                if (status.ok()) {
                    state.set(on);
                    return;
                }
                palvoLog("VoiceHelp", QStringLiteral("hint switch not stored: ") + status.error().message);
                const QSignalBlocker block(toggle);
                toggle->setChecked(state.value());
            });
        });
        line->addWidget(toggle);
        column->addWidget(row);
    };
    hint(QStringLiteral("feedbackSwitch"), t.st43(), t.vh15(), *m_deps.feedbackEnabled,
         &SettingsRepository::setVoiceFeedbackOverlayEnabled);
    hint(QStringLiteral("tipsSwitch"), t.st41(), t.vh14(), *m_deps.tipsEnabled,
         &SettingsRepository::setVoiceCommandTipsEnabled);
    return body;
}

QWidget *VoiceHelpDialog::buildFooter(const VoiceState &state)
{
    const AppLocalizations &t = l10n(this);
    auto *footer = new QWidget(m_content);
    auto *row = new QHBoxLayout(footer);
    row->addStretch();
    auto *button = new QPushButton(m_testMode ? t.vh13() : t.vh12(), footer);
    button->setObjectName(QStringLiteral("testButton"));
    button->setEnabled(m_testMode || state.enabled);
    connect(button, &QPushButton::clicked, this, [this] { setTestMode(!m_testMode); });
    row->addWidget(button);
    return footer;
}

QRect VoiceHelpDialog::placement(QSize window)
{
    const int width = qMax(0, qMin(kMaxWidth, window.width() - 2 * kInset));
    const int height = qMax(0, window.height() - 2 * kInset);
    return {(window.width() - width) / 2, kInset, width, height};
}

ModalBarrier *showVoiceHelpDialog(VoiceHelpDeps deps, QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    auto *dialog = new VoiceHelpDialog(deps, window);
    auto *barrier = new ModalBarrier(window, dialog, &VoiceHelpDialog::placement, true, QColor(0, 0, 0, 166));
    QObject::connect(dialog, &VoiceHelpDialog::closeRequested, barrier, [barrier] { barrier->finish(); });
    return barrier;
}
