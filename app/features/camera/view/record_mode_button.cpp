/*
 * Draws the record mode button and the bottom sheet it opens. A click builds a sheet around the
 * mode in force at that moment; the chosen mode travels as an int through the barrier and comes
 * back to the button as its result. Only a mode that differs from the one at opening is stored,
 * and the recorder hears of it after that. Changes of either notifier or of the language all end
 * in refresh, which brings the tooltip, the enabled state and the picture up to date.
 */
#include "record_mode_button.h"

#include "core/async/while_alive.h"
#include "features/camera/model/camera_recorder.h"
#include "features/camera/model/record_mode.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/sheet.h"
#include "l10n/app_localizations.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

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
    // Reached only by a value cast from an int that matches none of the modes. Leaving out a
    // default case lets compilers that check enum switches point here when a mode is added.
    return {};
}

} // namespace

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

RecordModeSheet::RecordModeSheet(RecordMode current, QWidget *parent) : QWidget(parent)
{
    const AppLocalizations &t = l10n(parent ? parent : this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(10);
    auto *handle = new QWidget(this); // the drag handle's look at the top edge
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(QStringLiteral("background: #c4c4c4; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto *title = new QLabel(t.rm7(), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15pt; color: #222;"));
    column->addWidget(title);
    // The group stores each mode as its button's id, so one connection serves all rows and the id
    // casts straight back to the mode.
    auto *group = new QButtonGroup(this);
    for (RecordMode mode : {RecordMode::videoOnly, RecordMode::videoWithAudio, RecordMode::audioOnly}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new PalvoIconView(recordModeIcon(mode), 28, false, false, this), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *choice = new QRadioButton(recordModeLabel(t, mode), this);
        choice->setStyleSheet(QStringLiteral("font-weight: bold; color: #222;"));
        choice->setChecked(mode == current);
        group->addButton(choice, int(mode));
        m_choices << choice;
        texts->addWidget(choice);
        auto *description = new QLabel(recordModeDescription(t, mode), this);
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color: #555;"));
        texts->addWidget(description);
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    // idClicked follows clicks and not setChecked, so preselecting the current mode above closes
    // nothing. Clicking the row that is already selected still emits, which lets the user confirm
    // the current mode.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT chosen(RecordMode(id)); });
}

int RecordModeSheet::heightForWidth(int width) const
{
    // The wrapped descriptions grow taller as the sheet gets narrower, so the height has to come
    // from the layout for the given width and not from a fixed hint.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

void RecordModeSheet::paintEvent(QPaintEvent *)
{
    // Rounded at the top only: the sheet stands on the window's bottom edge.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QRectF r(rect());
    p.drawRoundedRect(r, 20, 20);
    // Squares off the lower corners: at a height of 300 this rectangle starts at 150 and covers
    // the bottom curves. The top ones stay round as long as half the height is at least the radius
    // of 20.
    p.drawRect(r.adjusted(0, r.height() / 2, 0, 0));
}

RecordModeButton::RecordModeButton(CameraRecorderNotifier &recorder, RecordModeNotifier &mode, int iconSize,
                                   QWidget *parent)
    : QToolButton(parent), m_recorder(recorder), m_mode(mode), m_iconSize(iconSize)
{
    // Leaves 4 pixels around the icon: a size of 24 makes a button of 32, and the box in
    // paintEvent starts at 4.
    setFixedSize(iconSize + 8, iconSize + 8);
    setAutoRaise(true);
    connect(&m_recorder, &CameraRecorderNotifier::changed, this, &RecordModeButton::refresh);
    connect(&m_mode, &RecordModeNotifier::changed, this, &RecordModeButton::refresh);
    connect(this, &QToolButton::clicked, this, &RecordModeButton::openSheet);
    // The signals report later changes only, so the first state is set here.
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
    // Qt does not know that the picture depends on m_mode, so a mode change needs its own repaint
    // request.
    update();
}

void RecordModeButton::openSheet()
{
    // The pointer clears itself when the sheet is deleted, so a further click does nothing while a
    // sheet exists and opens a new one afterwards.
    if (m_sheet)
        return;
    const RecordMode before = m_mode.value();
    m_sheet = new RecordModeSheet(before, window());
    m_barrier = SheetBarrier::show(this, m_sheet, {SheetBarrier::Placement::bottom, true, 560});
    connect(m_sheet, &RecordModeSheet::chosen, m_barrier, [barrier = m_barrier.data()](RecordMode mode) {
        barrier->finish(int(mode));
    });
    connect(m_barrier, &ModalBarrier::finished, this, [this, before](const QVariant &result) {
        // Validity and not the number marks a dismissal: a mode whose value is 0 still arrives as
        // a valid QVariant.
        if (!result.isValid())
            return; // dismissed
        const auto mode = RecordMode(result.toInt());
        if (mode == before)
            return;
        thenWhileAlive(m_mode.set(mode), this, [this, mode] { m_recorder.applyRecordMode(mode); });
    });
}

void RecordModeButton::paintEvent(QPaintEvent *)
{
    // The base class does not paint here, so its frame and hover look do not appear and the
    // disabled look has to be drawn by hand.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
    if (!isEnabled())
        p.setOpacity(0.4);
    paintPalvoIcon(p, box, recordModeIcon(m_mode.value()), true, !isEnabled());
    // The cycle badge at the lower right.
    const double badge = m_iconSize * 0.62;
    // With an icon of 20 the badge is 12.4 wide; 0.7 of it overlaps the icon and 3.72 reach past
    // the corner into the margin.
    const QRectF b(box.right() - badge * 0.7, box.bottom() - badge * 0.7, badge, badge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(b);
    paintPalvoIcon(p, b.adjusted(badge * 0.12, badge * 0.12, -badge * 0.12, -badge * 0.12), PalvoIcon::refresh, false,
                   !isEnabled());
}
