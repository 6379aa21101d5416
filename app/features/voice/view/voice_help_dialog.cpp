#include "voice_help_dialog.h"

#include "voice_help_style.h"

#include "core/async/while_alive.h"
#include "voice_help_content.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/toggles.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"
#include "features/voice/model/voice_recognizer.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

const QColor VoiceHelpDialog::kGreen = QColor(0x69, 0xF0, 0xAE);

VoiceHelpDialog::VoiceHelpDialog(VoiceHelpDeps deps, QWidget *parent) : QWidget(parent), m_deps(deps)
{
    setObjectName(QStringLiteral("voiceHelp"));
    setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);

    m_header = new QWidget(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    m_badge = new VoiceBadge(*m_deps.clock, m_deps.recognizer->state().listening, m_header);
    row->addWidget(m_badge);
    m_title = voiceHelpLabel(QString(), QStringLiteral("font-size: 18px; font-weight: bold;"), m_header);
    m_title->setWordWrap(false);
    row->addWidget(m_title);
    row->addStretch();
    m_onOff = voiceHelpLabel(QString(), kVoiceHelpDim, m_header);
    m_onOff->setObjectName(QStringLiteral("onOff"));
    m_onOff->setWordWrap(false);
    row->addWidget(m_onOff);
    m_switch = new PalvoSwitch(m_header);
    m_switch->setObjectName(QStringLiteral("voiceSwitch"));
    m_switch->setOnColour(kGreen);
    m_switch->setFixedSize(PalvoSwitch::kTrackWidth + 4, PalvoSwitch::kTrackHeight + 4);
    connect(m_switch, &PalvoSwitch::clicked, this, [this](bool on) {
        // Not awaited; the switch follows what the recognizer publishes, and
        // goes back when nothing changed (a failed write).
        thenWhileAlive(m_deps.recognizer->setEnabled(on), this, [this] {
            const QSignalBlocker block(m_switch);
            m_switch->setChecked(m_deps.recognizer->state().enabled);
        });
    });
    row->addWidget(m_switch);
    m_close = new QPushButton(m_header);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setProperty("iconName", QStringLiteral("close"));
    m_close->setFlat(true);
    m_close->setIcon(buttonIconOf(PalvoLineIcon::close, Qt::white));
    m_close->setIconSize(QSize(20, 20));
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px; }"));
    connect(m_close, &QPushButton::clicked, this, &VoiceHelpDialog::closeRequested);
    row->addWidget(m_close);
    layout->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("helpBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the dialog's width; only its height scrolls.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("helpColumn"));
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);

    m_unavailable = new TintedBox(voiceHelpAlpha(QColor(kVoiceHelpRedAccent), 0.12),
                                  voiceHelpAlpha(QColor(kVoiceHelpRedAccent), 0.3), 12, body);
    m_unavailable->setObjectName(QStringLiteral("unavailableBanner"));
    auto *lines = new QVBoxLayout(m_unavailable);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(
        new VoiceIconView(QStringLiteral("micOff"), PalvoIcon::micOff, 20, QColor(kVoiceHelpRedAccent), m_unavailable));
    m_unavailableTitle = voiceHelpLabel(QString(), kVoiceHelpRed, m_unavailable);
    titleRow->addWidget(m_unavailableTitle, 1);
    lines->addLayout(titleRow);
    m_unavailableError = voiceHelpLabel(QString(), kVoiceHelpDim, m_unavailable);
    lines->addWidget(m_unavailableError);
    m_unavailableCauses = voiceHelpLabel(QString(), kVoiceHelpDim, m_unavailable);
    lines->addWidget(m_unavailableCauses);
    m_column->addWidget(m_unavailable);

    m_wakeBox = new TintedBox(QColor(255, 255, 255, 13), QColor(255, 255, 255, 26), 14, body);
    m_wakeBox->setObjectName(QStringLiteral("wakeBannerBox"));
    auto *wakeRow = new QHBoxLayout(m_wakeBox);
    wakeRow->addWidget(
        new VoiceIconView(QStringLiteral("mic"), PalvoIcon::mic, 20, QColor(kVoiceHelpWakeOrange), m_wakeBox));
    m_wake = voiceHelpLabel(QString(), QString(), m_wakeBox);
    m_wake->setObjectName(QStringLiteral("wakeBanner"));
    m_wake->setTextFormat(Qt::RichText);
    wakeRow->addWidget(m_wake, 1);
    m_column->addWidget(m_wakeBox);

    m_panel = new VoiceTestPanel(*m_deps.clock, body);
    m_column->addWidget(m_panel);
    m_hints = buildHints(body);
    m_column->addWidget(m_hints);
    m_column->addStretch();
    m_scroll->setWidget(body);
    // The dialog's dark ground shows through the scrolled body.
    m_scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_footer = new QWidget(this);
    auto *end = new QHBoxLayout(m_footer);
    end->setContentsMargins(0, 0, 0, 0);
    end->addStretch();
    m_test = new QPushButton(m_footer);
    m_test->setObjectName(QStringLiteral("testButton"));
    m_test->setIconSize(QSize(18, 18));
    connect(m_test, &QPushButton::clicked, this, [this] { setTestMode(!m_testMode); });
    end->addWidget(m_test);
    layout->addWidget(m_footer);

    connect(m_deps.recognizer, &VoiceRecognizer::changed, this, &VoiceHelpDialog::follow);
    connect(m_deps.config, &ActiveVoiceLocaleConfig::changed, this, [this] {
        if (m_grid)
            buildGrid();
        if (m_shown)
            m_panel->showState(*m_shown, m_deps.config->value());
    });
    connect(m_deps.feedbackEnabled, &BoolState::changed, m_feedback, [this](bool on) {
        const QSignalBlocker block(m_feedback);
        m_feedback->setChecked(on);
    });
    connect(m_deps.tipsEnabled, &BoolState::changed, m_tips, [this](bool on) {
        const QSignalBlocker block(m_tips);
        m_tips->setChecked(on);
    });
    follow(m_deps.recognizer->state());
    buildGrid();
}

QWidget *VoiceHelpDialog::buildHints(QWidget *parent)
{
    auto *box = new TintedBox(QColor(255, 255, 255, 10), QColor(255, 255, 255, 26), 14, parent);
    box->setObjectName(QStringLiteral("hintBox"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(14, 10, 14, 10);
    // Stored first; the state, and with it the switch, follows only once stored.
    const auto row = [&](const QString &name, const QString &icon, PalvoIcon drawn, QColor colour, QLabel *&title,
                         QLabel *&subtitle, PalvoSwitch *&toggle, BoolState &state,
                         QFuture<DbStatus> (SettingsRepository::*store)(bool)) {
        auto *line = new QHBoxLayout;
        auto *iconView = new VoiceIconView(icon, drawn, 22, colour, box);
        iconView->setObjectName(name + QStringLiteral("Icon"));
        line->addWidget(iconView);
        auto *texts = new QVBoxLayout;
        title = voiceHelpLabel(QString(), QStringLiteral("font-weight: bold;"), box);
        subtitle = voiceHelpLabel(QString(), kVoiceHelpDim, box);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        toggle = new PalvoSwitch(box);
        toggle->setObjectName(name);
        toggle->setOnColour(kGreen);
        toggle->setFixedSize(PalvoSwitch::kTrackWidth + 4, PalvoSwitch::kTrackHeight + 4);
        toggle->setChecked(state.value());
        SettingsRepository *settings = m_deps.settings;
        PalvoSwitch *shown = toggle;
        connect(toggle, &PalvoSwitch::clicked, this, [this, settings, store, &state, shown](bool on) {
            thenWhileAlive((settings->*store)(on), this, [&state, on, shown](const DbStatus &status) {
                if (status.ok()) {
                    state.set(on);
                    return;
                }
                palvoLog("VoiceHelp", QStringLiteral("hint switch not stored: ") + status.error().message);
                const QSignalBlocker block(shown);
                shown->setChecked(state.value());
            });
        });
        line->addWidget(toggle);
        rows->addLayout(line);
    };
    row(QStringLiteral("feedbackSwitch"), QStringLiteral("face_retouching_natural"), PalvoIcon::person,
        QColor(kVoiceHelpDeepOrange), m_feedbackTitle, m_feedbackSubtitle, m_feedback, *m_deps.feedbackEnabled,
        &SettingsRepository::setVoiceFeedbackOverlayEnabled);
    rows->addWidget(voiceHelpDivider(box));
    row(QStringLiteral("tipsSwitch"), QStringLiteral("school"), PalvoIcon::teacher, QColor(kVoiceHelpSchool),
        m_tipsTitle, m_tipsSubtitle, m_tips, *m_deps.tipsEnabled, &SettingsRepository::setVoiceCommandTipsEnabled);
    return box;
}

void VoiceHelpDialog::buildGrid()
{
    // Built afresh: every alias line starts again at its first alias.
    delete m_grid;
    m_groupLabels.clear();
    m_grid = new QWidget(m_scroll->widget());
    m_grid->setObjectName(QStringLiteral("commandGrid"));
    auto *column = new QVBoxLayout(m_grid);
    column->setContentsMargins(0, 0, 0, 0);
    const VoiceLocaleConfig &config = m_deps.config->value();
    for (const VoiceCardGroup &group : voiceCardGroups()) {
        QLabel *title = voiceHelpLabel(QString(), QStringLiteral("color: %1; font-weight: bold; font-size: 12px;")
                                             .arg(voiceHelpAlpha(group.colour, 0.8).name(QColor::HexArgb)),
                              m_grid);
        title->setObjectName(QStringLiteral("group_") + group.key);
        m_groupLabels << title;
        column->addWidget(title);
        auto *cards = new QHBoxLayout;
        for (VoiceCommand command : group.commands)
            cards->addWidget(new VoiceCommandCard(command, voiceCard(command, config), group.colour, *m_deps.clock,
                                                  m_grid),
                             1);
        column->addLayout(cards);
    }
    // Above the hint box, which closes the grid.
    m_column->insertWidget(m_column->indexOf(m_hints), m_grid);
    showTexts();
    m_shape = -1;
    showParts();
}

void VoiceHelpDialog::showTexts()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    m_title->setText(t.lblVoiceHelp());
    m_unavailableTitle->setText(t.vh26());
    m_unavailableCauses->setText(t.vh25());
    const QStringList groups{t.vh1(), t.vh2(), t.vh3(), t.vh4(), t.vh5(), t.vh6()};
    for (int i = 0; i < m_groupLabels.size(); ++i)
        m_groupLabels[i]->setText(groups.value(i));
    m_feedbackTitle->setText(t.st43());
    m_feedbackSubtitle->setText(t.vh15());
    m_tipsTitle->setText(t.st41());
    m_tipsSubtitle->setText(t.vh14());
    if (m_shown) {
        showWakeBanner(*m_shown);
        if (m_testMode)
            m_panel->showState(*m_shown, m_deps.config->value());
    }
    showFooter();
}

void VoiceHelpDialog::showWakeBanner(const VoiceState &state)
{
    const AppLocalizations &t = l10n(this);
    if (state.requireWake && !state.wakeWord.isEmpty())
        m_wake->setText(
            QStringLiteral("<span style='color:#FF9500;font-weight:bold'>「%1、</span><i style='color:#999'>%2</i>"
                           "<span style='color:#FF9500;font-weight:bold'>」</span>")
                .arg(state.wakeWord.toHtmlEscaped(), t.vh17().toHtmlEscaped()));
    else
        m_wake->setText(t.vh16().toHtmlEscaped());
}

void VoiceHelpDialog::showUnavailable(const VoiceState &state)
{
    m_unavailableError->setVisible(state.lastError.has_value());
    m_unavailableError->setText(state.lastError.value_or(QString()));
}

void VoiceHelpDialog::showFooter()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    const bool enabled = m_shown && m_shown->enabled;
    if (m_testMode) {
        m_test->setText(t.vh13());
        m_test->setProperty("iconName", QStringLiteral("close"));
        m_test->setIcon(buttonIconOf(PalvoLineIcon::close, kVoiceHelpDimWhite));
        m_test->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: rgba(255,255,255,0.6);"
                                             " border: none; padding: 0 14px; min-width: 0; min-height: 36px;"
                                             " max-height: 36px; font-size: 15px; }"));
    } else {
        m_test->setText(t.vh12());
        m_test->setProperty("iconName", QStringLiteral("science"));
        m_test->setIcon(voiceHelpShapeIcon(PalvoIcon::sparkle, Qt::black));
        m_test->setStyleSheet(QStringLiteral("QPushButton { background: #69F0AE; color: black; font-weight: bold;"
                                             " border: none; border-radius: 18px; padding: 0 18px; min-width: 0;"
                                             " min-height: 36px; max-height: 36px; font-size: 15px; }"
                                             "QPushButton:disabled { background: rgba(255,255,255,0.12);"
                                             " color: rgba(255,255,255,0.38); }"));
    }
    m_test->setEnabled(m_testMode || enabled);
}

void VoiceHelpDialog::setTestMode(bool on)
{
    if (on == m_testMode)
        return;
    m_testMode = on;
    if (on) {
        // The alias lines' timers end with their cards.
        delete m_grid;
        m_grid = nullptr;
        m_groupLabels.clear();
        if (m_shown && localizationsOf(this))
            m_panel->showState(*m_shown, m_deps.config->value());
    } else {
        buildGrid();
    }
    showFooter();
    showParts();
}

void VoiceHelpDialog::follow(const VoiceState &state)
{
    const std::optional<VoiceState> was = std::exchange(m_shown, state);
    const bool first = !was;
    // Switching voice off ends the test.
    if (!first && was->enabled && !state.enabled && m_testMode)
        setTestMode(false);
    if (first || was->listening != state.listening)
        m_badge->setListening(state.listening);
    if (first || was->enabled != state.enabled) {
        m_onOff->setText(state.enabled ? QStringLiteral("ON") : QStringLiteral("OFF"));
        restyleVoiceHelpLabel(m_onOff,
                              state.enabled ? QStringLiteral("color: #69F0AE; font-weight: bold;") : kVoiceHelpDim);
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(state.enabled);
        showFooter();
    }
    if ((first || was->requireWake != state.requireWake || was->wakeWord != state.wakeWord) && localizationsOf(this))
        showWakeBanner(state);
    if (first || was->lastError != state.lastError)
        showUnavailable(state);
    // The level alone changes only the panel's meter and level text.
    if (m_testMode && localizationsOf(this))
        m_panel->showState(state, m_deps.config->value());
    showParts();
}

void VoiceHelpDialog::showParts()
{
    const VoiceState &state = m_shown ? *m_shown : m_deps.recognizer->state();
    const bool unavailable = state.enabled && !state.available && state.modelStatus == ModelStatus::notNeeded;
    m_unavailable->setVisible(unavailable);
    m_wakeBox->setVisible(!unavailable);
    m_panel->setVisible(!unavailable && m_testMode);
    if (m_grid)
        m_grid->setVisible(!unavailable);
    m_hints->setVisible(!unavailable && !m_testMode);
    fitAgain();
}

void VoiceHelpDialog::fitAgain()
{
    const int shape = (m_unavailable->isHidden() ? 0 : 1) | (m_testMode ? 2 : 0)
        | (m_unavailableError->isHidden() ? 0 : 4) | (m_panel->shape() << 3);
    if (std::exchange(m_shape, shape) == shape)
        return;
    // A new set of lines: the barrier places the dialog for its new height.
    updateGeometry();
}

void VoiceHelpDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        showTexts();
        m_shape = -1;
        fitAgain();
    }
    QWidget::changeEvent(event);
}

void VoiceHelpDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x12, 0x1F));
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

int VoiceHelpDialog::contentHeight(int width) const
{
    QWidget *body = m_scroll->widget();
    body->ensurePolished();
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int inner = width - m.left() - m.right();
    const auto heightOf = [inner](QWidget *w) {
        return w->hasHeightForWidth() ? w->heightForWidth(inner) : w->sizeHint().height();
    };
    return m.top() + m_header->sizeHint().height() + spacing + heightOf(body) + spacing
        + m_footer->sizeHint().height() + m.bottom();
}

QRect VoiceHelpDialog::placement(QSize window) const
{
    const int width = qMax(0, qMin(kMaxWidth, window.width() - 2 * kInset));
    const int room = qMax(0, window.height() - 2 * kInset);
    const int height = qMin(room, contentHeight(width));
    return {(window.width() - width) / 2, (window.height() - height) / 2, width, height};
}

ModalBarrier *showVoiceHelpDialog(VoiceHelpDeps deps, QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    auto *dialog = new VoiceHelpDialog(deps, window);
    auto *barrier = new ModalBarrier(
        window, dialog, [dialog](QSize size) { return dialog->placement(size); }, true, QColor(0, 0, 0, 166));
    barrier->setFollowsContent(true);
    QObject::connect(dialog, &VoiceHelpDialog::closeRequested, barrier, [barrier] { barrier->finish(); });
    return barrier;
}
