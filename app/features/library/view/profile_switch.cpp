/*
 * Shows the active profile as a button and, on a click, a dialog that switches between profiles.
 * The button throws its children away and builds them again when the active profile's data
 * changes. The dialog does the same with its grid when profiles, counts or the edit lock change,
 * then asks its barrier to place it anew. A choice sets the active profile in memory first, is
 * then written to the settings, and closes the barrier when that write has reported back. The
 * barrier is handed over after the dialog is constructed, so code that runs during construction
 * has to cope without it.
 */
#include "profile_switch.h"

#include "core/async/while_alive.h"
#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/make_label.h"
#include "core/widgets/message_bar.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/logo.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/surfaces.h"
#include "features/profiles/view/profile_circle.h"
#include "features/profiles/view/profile_edit_badge.h"
#include "features/profiles/view/profile_glyph.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/model/settings_repository.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A tappable item of the dialog.
class TapItem : public QWidget
{
public:
    // The tap runs on release, so a press can still be called off by dragging away. An empty
    // function makes the item inert.
    TapItem(std::function<void()> tap, QWidget *parent) : QWidget(parent), m_tap(std::move(tap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting keeps the press from travelling on to the parent. A delete mark sits inside a
    // profile's item, which is a TapItem too, so a press on the mark must end here.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release goes to the widget that was pressed even when the pointer has left it, hence
        // the test against rect(). The event stays accepted, so a tap on a delete mark does not
        // also choose the profile beneath.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_tap)
            m_tap();
    }

private:
    std::function<void()> m_tap;
};

// The red delete mark: a 28 px circle with a white border and cross.
class DeleteMark : public TapItem
{
public:
    using TapItem::TapItem;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(0xFF, 0x52, 0x52));
        // A 2 px pen reaches 1 px to either side of its path. Inset by 1, the circle's border ends
        // exactly at the widget's edge instead of being clipped: at 28 px the path is 26 px wide.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The 7 px inset leaves the cross a 14 px square in the middle of a 28 px mark.
        PalvoCloseMark::paint(p, QRectF(rect()).adjusted(7, 7, -7, -7));
    }
};

// The add item's 80 px light circle with its 2 px border and the add icon.
class AddCircle : public QWidget
{
public:
    // The same size as kCircle in rebuild(), so the add item matches the profiles beside it.
    static constexpr int kSize = 80;
    explicit AddCircle(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(kSize, kSize);
        auto *icon = new PalvoIconView(PalvoIcon::add, 36, false, false, this);
        icon->setObjectName(QStringLiteral("addIcon"));
        (new QVBoxLayout(this))->addWidget(icon, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xD9, 0xCC, 0xBC), 2));
        p.setBrush(QColor(0xFF, 0xF8, 0xEE));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

ProfileSwitchButton::ProfileSwitchButton(ProfileSwitchServices services, bool bottomBarForm, QWidget *parent)
    : QWidget(parent), m_s(std::move(services)), m_bottomBar(bottomBarForm)
{
    setObjectName(QStringLiteral("profileSwitch"));
    setCursor(Qt::PointingHandCursor);
    // Without this source refresh() finds no profile, and the button stays hidden.
    if (m_s.activeData)
        connect(m_s.activeData, &ActiveProfileData::changed, this, &ProfileSwitchButton::refresh);
    refresh();
}

// Builds the content from nothing, so the constructor and later changes share one path and no old
// label or avatar can linger.
void ProfileSwitchButton::refresh()
{
    // Direct children are enough, as they take their own children with them; a recursive list
    // would also hold widgets already deleted along with their parents.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    // A widget accepts one layout at a time, so the old one must go before a new row or column is
    // installed below.
    delete layout();
    const std::optional<Profile> profile = m_s.activeData ? m_s.activeData->value() : std::nullopt;
    // A hidden widget takes no room in its parent's layout. This comes before the early return so
    // that losing the active profile hides the button as well.
    setVisible(profile.has_value());
    if (!profile)
        return;
    const QString name = seededName(this, profile->name);
    setToolTip(l10n(this).gx26(name));
    const int circle = m_bottomBar ? 38 : 32;
    auto *avatar = new ProfileCircle(QRgb(profile->color), profile->emoji, circle, false, this);
    avatar->setObjectName(QStringLiteral("avatar"));
    auto *swap = new PalvoLineIconView(PalvoLineIcon::swapHoriz, m_bottomBar ? 12 : 18, std::nullopt, this);
    swap->setObjectName(QStringLiteral("swap"));
    if (m_bottomBar) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(4, 6, 4, 6);
        column->setSpacing(3);
        column->addWidget(avatar, 0, Qt::AlignHCenter);
        // The name and the swap mark share a 64 px line; a long name is cut.
        auto *line = new QWidget(this);
        line->setFixedWidth(64);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto *label = new ElidedLabel(line);
        label->setObjectName(QStringLiteral("name"));
        label->setFont(sizedFont(label->font(), 11, QFont::Bold));
        label->setFullText(name);
        label->setToolTip(QString()); // the button's own tooltip says it
        // The stretch gives the name whatever width the swap mark leaves of the 64 px, which is
        // what it is cut to.
        row->addWidget(label, 1);
        // The mark was created as the button's child; it moves into the line because the row that
        // places it belongs to that widget.
        swap->setParent(line);
        row->addWidget(swap);
        column->addWidget(line, 0, Qt::AlignHCenter);
    } else {
        // Cut with an ellipsis when the app bar is short of room, as the title is.
        auto *label = new ElidedLabel(this);
        label->setObjectName(QStringLiteral("name"));
        label->setFont(sizedFont(label->font(), 14, QFont::Bold));
        label->setFullText(name);
        label->setToolTip(QString()); // the button's own tooltip says it
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(0);
        row->addWidget(avatar);
        row->addSpacing(6);
        row->addWidget(label);
        row->addSpacing(4);
        row->addWidget(swap);
    }
}

void ProfileSwitchButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The dialog gets its own copy of the services, so it does not depend on this button's members
    // afterwards.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        ProfileSwitchDialog::open(this, m_s);
}

ProfileSwitchDialog::ProfileSwitchDialog(QWidget *context, ProfileSwitchServices services)
    : QWidget(nullptr), m_s(std::move(services))
{
    setObjectName(QStringLiteral("profileSwitchDialog"));
    setParent(context->window()); // for the catalogue while building
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(new PalvoLogo(34, false, false, this), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(makeLabel(this, l10n(context).profileSelectTitle(), {.wrap = false, .align = Qt::AlignCenter, .points = 22, .weight = QFont::Black}));
    column->addSpacing(20);
    m_grid = new QGridLayout;
    m_grid->setSpacing(16);
    column->addLayout(m_grid);
    // Any service may be null; its part of the dialog then goes without updates. A failed load
    // needs a rebuild too, to swap the spinner or grid for the error text.
    if (m_s.profiles) {
        connect(m_s.profiles, &AllProfiles::changed, this, &ProfileSwitchDialog::rebuild);
        connect(m_s.profiles, &AllProfiles::failed, this, &ProfileSwitchDialog::rebuild);
    }
    if (m_s.counts)
        connect(m_s.counts, &ProfileVideoCounts::changed, this, &ProfileSwitchDialog::rebuild);
    if (EditLock *lock = m_s.lock)
        connect(lock, &EditLock::changed, this, &ProfileSwitchDialog::rebuild);
    // Comes last because it fills m_grid and looks up texts through the parent set above.
    // m_barrier is still null here, so the relayout() it ends with does nothing.
    rebuild();
}

void ProfileSwitchDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 28, 28);
}

void ProfileSwitchDialog::rebuild()
{
    // takeAt() hands over the layout item but leaves its widget alive, so both are deleted. Taking
    // index 0 until nothing is left empties the grid whatever its size.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The error is tested before the value, so it replaces the grid even if an earlier list is
    // still held.
    if (m_s.profiles && m_s.profiles->error()) {
        auto *failure = makeLabel(this, *m_s.profiles->error(), {.wrap = false, .align = Qt::AlignCenter, .points = 12, .weight = QFont::Normal});
        failure->setObjectName(QStringLiteral("failure"));
        failure->setWordWrap(true);
        m_grid->addWidget(failure, 0, 0);
        relayout();
        return;
    }
    if (!m_s.profiles || !m_s.profiles->hasValue()) {
        m_grid->addWidget(makeBusyView(this, QStringLiteral("profilesBusy")), 0, 0);
        relayout();
        return;
    }
    EditLock *lock = m_s.lock;
    const bool canEdit = !(lock && lock->isLocked());
    // Read at rebuild time; with no active profile the comparison below fails for all of them and
    // none is marked as selected.
    const std::optional<qint64> active = m_s.active ? m_s.active->value() : std::nullopt;
    // Until the counts arrive no profile is known to be empty.
    const bool countsKnown = m_s.counts && m_s.counts->hasValue();
    int index = 0;
    constexpr int kCircle = 80, kMark = 28, kMarkOut = 4;
    // Fills rows of three from the left: index 4 lands in row 1, column 1. The counter moves on
    // with each item, so after five profiles the add item takes index 5, the last cell of that
    // row.
    const auto place = [&](QWidget *item) { m_grid->addWidget(item, index / 3, index % 3, Qt::AlignTop); ++index; };
    for (const Profile &profile : m_s.profiles->value()) {
        const bool selected = active == profile.id;
        // The profile is captured by value, because the tap comes long after this loop and the
        // list may have changed by then.
        auto *item = new TapItem([this, profile] { choose(profile); }, this);
        item->setObjectName(QStringLiteral("profile-%1").arg(profile.id));
        auto *column = new QVBoxLayout(item);
        column->setContentsMargins(4, 0, 4, 0);
        column->setSpacing(6);
        // The circle with 4 px around its top for the marks that stand out of its
        // corners; centred as one, so they stay on the circle however wide the item.
        auto *face = new QWidget(item);
        auto *circle = new ProfileCircle(QRgb(profile.color), profile.emoji, kCircle, selected, face);
        circle->move(kMarkOut, kMarkOut);
        // The face is 80 + 2 * 4 = 88 px wide. Its height follows the circle's own height plus the
        // 4 px above it; nothing is added below.
        face->setFixedSize(kCircle + 2 * kMarkOut, circle->height() + kMarkOut);
        column->addWidget(face, 0, Qt::AlignHCenter);
        column->addWidget(makeLabel(item, seededName(this, profile.name), {.wrap = false, .align = Qt::AlignCenter, .points = 14, .weight = selected ? QFont::Black : QFont::DemiBold}));
        if (canEdit) {
            auto *badge = new ProfileEditBadge([this, profile] {
                // The context is fetched before the barrier finishes, while the dialog still has
                // its parent. The callback is read from m_s after finish(), so the dialog must
                // outlive that call.
                QWidget *context = parentWidget();
                if (m_barrier)
                    m_barrier->finish();
                if (m_s.editProfile && context)
                    m_s.editProfile(context, profile);
            }, kMark, face);
            badge->setObjectName(QStringLiteral("edit-%1").arg(profile.id));
            badge->move(0, 0);
            // An id missing from the counts reads as 0, so once they have arrived a profile
            // without an entry also gets the delete mark.
            if (countsKnown && m_s.counts->value().value(profile.id, 0) == 0) {
                // Unlike edit and add, deleting leaves the dialog open and passes it as the
                // context.
                auto *mark = new DeleteMark([this, profile] {
                    if (m_s.deleteProfile)
                        m_s.deleteProfile(this, profile);
                }, face);
                mark->setObjectName(QStringLiteral("delete-%1").arg(profile.id));
                mark->setFixedSize(kMark, kMark);
                // Flush with the face's right edge: 88 - 28 = 60, which puts the mark 4 px beyond
                // an 80 px circle.
                mark->move(face->width() - kMark, 0);
            }
        }
        place(item);
    }
    if (canEdit) {
        // Same order as the edit badge: fetch the context, close this dialog, then open the next.
        auto *add = new TapItem([this] {
            QWidget *context = parentWidget();
            if (m_barrier)
                m_barrier->finish();
            if (m_s.addProfile && context)
                m_s.addProfile(context);
        }, this);
        add->setObjectName(QStringLiteral("addProfile"));
        auto *column = new QVBoxLayout(add);
        // The 4 px on top equal kMarkOut, so this circle lines up with the profile circles, whose
        // faces start 4 px above them.
        column->setContentsMargins(4, 4, 4, 0);
        column->setSpacing(6);
        auto *circle = new AddCircle(add);
        circle->setObjectName(QStringLiteral("addCircle"));
        column->addWidget(circle, 0, Qt::AlignHCenter);
        column->addWidget(makeLabel(add, l10n(this).addProfile(), {.wrap = false, .align = Qt::AlignCenter, .points = 14, .weight = QFont::Normal}));
        place(add);
    }
    relayout();
}

void ProfileSwitchDialog::relayout()
{
    if (m_barrier)
        m_barrier->relayout();
}

void ProfileSwitchDialog::choose(const Profile &profile)
{
    // Set before the write, so the switch takes effect without waiting for storage.
    if (m_s.active)
        m_s.active->set(profile.id);
    if (!m_s.settings) {
        if (m_barrier)
            m_barrier->finish();
        return;
    }
    // The write finishes later, and the barrier may be gone by then; the QPointer turns null in
    // that case.
    QPointer<ModalBarrier> barrier = m_barrier;
    // Copied because `profile` refers to the copy inside the tapped item's callback, and a rebuild
    // during the write deletes that item.
    const qint64 id = profile.id;
    thenWhileAlive(m_s.settings->setActiveProfileId(id), this, [this, barrier, id](const DbStatus &status) {
        // The status is passed on here, and the dialog closes whether or not the write succeeded.
        writeStored(this, "Settings", SettingKeys::activeProfileId.name(), status);
        if (barrier)
            barrier->finish();
    });
}

ModalBarrier *ProfileSwitchDialog::open(QWidget *context, ProfileSwitchServices services)
{
    auto *dialog = new ProfileSwitchDialog(context, std::move(services));
    auto *barrier = new ModalBarrier(context->window(), dialog, [dialog](QSize window) {
        // Keeps 16 px free on both sides: a 390 px window gives min(420, 358) = 358 at x = 16, a
        // 1000 px one gives 420 at x = 290. The height is limited the same way.
        const int w = std::min(420, window.width() - 32);
        const int h = std::min(dialog->sizeHint().height(), window.height() - 32);
        return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
    }, true);
    barrier->setFollowsContent(true); // the grid that replaces the spinner, the add item the lock brings
    // From here on relayout() and the closing paths can reach the barrier.
    dialog->m_barrier = barrier;
    return barrier;
}
