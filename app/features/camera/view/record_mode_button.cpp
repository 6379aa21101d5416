#include "record_mode_button.h"

#include "features/camera/model/camera_recorder.h"
#include "features/camera/model/record_mode.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "l10n/app_localizations.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

PalvoIcon recordModeIcon(RecordMode mode)
{
    switch (mode) {
    case RecordMode::videoOnly:
        return PalvoIcon::camera;
    case RecordMode::videoWithAudio:
        return PalvoIcon::movie;
    case RecordMode::audioOnly:
        return PalvoIcon::mic;
    }
    return PalvoIcon::camera;
}

QString recordModeDescription(const AppLocalizations &t, RecordMode mode)
{
    switch (mode) {
    case RecordMode::videoOnly:
        return t.rm4();
    case RecordMode::videoWithAudio:
        return t.rm5();
    case RecordMode::audioOnly:
        return t.rm6();
    }
    return {};
}

} // namespace

RecordModeSheet::RecordModeSheet(RecordMode current, QWidget *parent) : QDialog(parent)
{
    const AppLocalizations &t = l10n(parent ? parent : this);
    setWindowTitle(t.rm7());
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(t.rm7(), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15pt;"));
    column->addWidget(title);
    auto *group = new QButtonGroup(this);
    for (RecordMode mode : {RecordMode::videoOnly, RecordMode::videoWithAudio, RecordMode::audioOnly}) {
        auto *row = new QHBoxLayout;
        row->addWidget(new PalvoIconView(recordModeIcon(mode), 28, std::nullopt, false, this));
        auto *choice = new QRadioButton(recordModeLabel(t, mode) + QLatin1Char('\n') + recordModeDescription(t, mode), this);
        choice->setChecked(mode == current);
        group->addButton(choice, int(mode));
        m_choices << choice;
        row->addWidget(choice, 1);
        column->addLayout(row);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        m_chosen = RecordMode(id);
        accept();
    });
}

RecordModeButton::RecordModeButton(CameraRecorderNotifier &recorder, RecordModeNotifier &mode, int iconSize,
                                   QWidget *parent)
    : QToolButton(parent), m_recorder(recorder), m_mode(mode), m_iconSize(iconSize)
{
    setFixedSize(iconSize + 8, iconSize + 8);
    setAutoRaise(true);
    connect(&m_recorder, &CameraRecorderNotifier::changed, this, &RecordModeButton::refresh);
    connect(&m_mode, &RecordModeNotifier::changed, this, &RecordModeButton::refresh);
    connect(this, &QToolButton::clicked, this, &RecordModeButton::openSheet);
    refresh();
}

void RecordModeButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void RecordModeButton::refresh()
{
    const AppLocalizations &t = l10n(this);
    setToolTip(recordModeLabel(t, m_mode.value()) + QStringLiteral(" — ") + t.rm7());
    // A countdown leaves it on: only a running take holds the mode.
    setEnabled(m_recorder.state().status != CameraStatus::recording);
    update();
}

void RecordModeButton::openSheet()
{
    if (m_sheet)
        return;
    const RecordMode before = m_mode.value();
    m_sheet = new RecordModeSheet(before, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, [this, before, sheet = m_sheet.data()] {
        const std::optional<RecordMode> chosen = sheet->chosen();
        if (!chosen || *chosen == before)
            return;
        const RecordMode mode = *chosen;
        m_mode.set(mode).then(this, [this, mode] { m_recorder.applyRecordMode(mode); });
    });
    m_sheet->open();
}

void RecordModeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
    if (!isEnabled())
        p.setOpacity(0.4);
    paintPalvoIcon(p, box, recordModeIcon(m_mode.value()), true, !isEnabled());
    // The cycle badge at the lower right.
    const double badge = m_iconSize * 0.62;
    const QRectF b(box.right() - badge * 0.7, box.bottom() - badge * 0.7, badge, badge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(b);
    paintPalvoLineIcon(p, b.adjusted(badge * 0.15, badge * 0.15, -badge * 0.15, -badge * 0.15), PalvoLineIcon::forward,
                       QColor(40, 40, 40));
}
