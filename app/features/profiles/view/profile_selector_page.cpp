/*
 * Lets the family choose the profile to use, edit or delete profiles while the edit lock is off,
 * and add new ones. Changes of the list, the counts, the lock, the language or the width lead to
 * rebuild, which discards the cards and makes them anew from the current values. A card's handlers
 * keep just the profile id, and edit and delete look the row up again. Choosing a profile leads on
 * to the library, but only once the first-use screens have ended as well.
 */
#include "profile_selector_page.h"

#include "add_profile_dialog.h"
#include "profile_circle.h"
#include "profile_edit_badge.h"
#include "features/profiles/model/profile_grid_metrics.h"
#include "features/profiles/profile_providers.h"

#include "core/i18n/display_names.h"
#include "core/icons/icon_views.h"
#include "core/i18n/l10n.h"
#include "core/i18n/language_views.h"
#include "core/routing/routes.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/logo.h"
#include "core/widgets/message_bar.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/view/settings_tiles.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The tap area of a card. Not a push button: the application's button rule would
// impose a raised button's least height on it and clip the circle inside.
class CircleButton : public QAbstractButton
{
public:
    // With `plainSize` it paints the add card's light circle and add icon itself.
    explicit CircleButton(QWidget *parent, int plainSize = 0) : QAbstractButton(parent), m_plain(plainSize)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // At 0 the size is left to the caller, which fits the button to what it puts inside.
        if (m_plain > 0)
            setFixedSize(m_plain, m_plain);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a plain size only the focus ring is painted here; the picture comes from a child
        // widget.
        if (m_plain > 0) {
            const QRectF disc(0, 0, m_plain, m_plain);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xEE, 0xE6, 0xDA));
            p.drawEllipse(disc);
            // The icon takes 0.4 of the circle, so 48 pixels in a circle of 120, centred on the
            // disc.
            const double icon = 0.4 * m_plain;
            paintPalvoIcon(p, QRectF(disc.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)), PalvoIcon::add,
                           false, false);
        }
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 3));
            p.setBrush(Qt::NoBrush);
            // The button can be taller than its disc, as the profile circle's box includes a
            // shadow. The shorter side keeps the ring round, and the inset of 1.5 is half the
            // pen's width.
            const double side = qMin(width(), height());
            p.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
        }
    }

private:
    int m_plain;
};

// The text is cut to the card's width, s + 16, so a circle of 120 gives it 136 pixels. Plain text
// format shows a name containing markup as it was typed.
QLabel *cardName(const QString &text, int s, QWidget *parent)
{
    auto *name = new QLabel(parent);
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    if (s >= 120)
        name->setStyleSheet(QStringLiteral("font-size: 16px;"));
    name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, s + 16));
    return name;
}

// The question used by confirmAndDeleteProfile when the caller supplies none.
void standardConfirm(QWidget *context, const QString &title, const QString &body, std::function<void(bool)> done)
{
    showConfirmDialog(context, title, body, l10n(context).deleteAction(), std::move(done), true);
}

} // namespace

// Asks first and deletes only on yes; done gets false on a refusal and otherwise whether the
// delete succeeded. The answer comes later, through callbacks that hold db, settings and active by
// reference, so these three must outlive the question.
void confirmAndDeleteProfile(QWidget *context, AppDatabase &db, SettingsRepository &settings,
                             ActiveProfileState &active, const Profile &profile, ProfileConfirm confirm,
                             std::function<void(bool)> done)
{
    const AppLocalizations &t = l10n(context);
    // Only the id is kept, because the profile reference need not be valid any more when the
    // answer comes.
    const qint64 id = profile.id;
    auto finish = [done](bool deleted) {
        if (done)
            done(deleted);
    };
    (confirm ? confirm : standardConfirm)(
        context, t.deleteProfileTitle(seededName(t, profile.name)), t.deleteProfileBody(),
        [context = QPointer<QWidget>(context), &db, &settings, &active, id, finish](bool yes) {
            if (!yes)
                return finish(false);
            deleteProfileOnDevice(&settings, db, settings, active, id, [context, finish](const DbStatus &deleted) {
                // A context destroyed meanwhile skips this report, but finish still tells the
                // caller.
                if (context)
                    writeStored(context.data(), "Profiles", QStringLiteral("delete profile"), deleted);
                finish(deleted.ok());
            });
        });
}

// The spinner, the error label and the scroll area are created as children of m_body, so m_body
// has to be initialised before them. m_grid starts without a parent and gets one from setWidget.
ProfileSelectorPage::ProfileSelectorPage(Deps deps, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_layout(new QVBoxLayout(this)), m_tagline(new QLabel(this)),
      m_title(new QLabel(this)), m_subtitle(new QLabel(this)), m_body(new QStackedWidget(this)),
      m_spinner(makeBusyView(m_body, QStringLiteral("profilesLoading"))), m_error(new QLabel(m_body)),
      m_scroll(new QScrollArea(m_body)), m_grid(new QWidget)
{
    setObjectName(QStringLiteral("profileSelectorPage"));
    auto *top = new QHBoxLayout;
    // The language chip and the kiosk toggle are optional: a null dependency leaves them out.
    if (m_deps.locale)
        top->addWidget(new LanguageChip(*m_deps.locale, this), 0, Qt::AlignLeft | Qt::AlignTop);
    top->addStretch();
    if (m_deps.kiosk) {
        m_kioskToggle = new KioskModeToggleButton(m_deps.kiosk, std::nullopt, std::nullopt, false, false, this);
        m_kioskToggle->setObjectName(QStringLiteral("profilesKioskToggle"));
        top->addWidget(m_kioskToggle, 0, Qt::AlignRight | Qt::AlignTop);
        connect(m_deps.kiosk, &KioskMode::changed, this, &ProfileSelectorPage::showKioskState);
    }
    m_layout->addLayout(top);
    m_tagline->setObjectName(QStringLiteral("profilesTagline"));
    m_tagline->setAlignment(Qt::AlignCenter);
    m_tagline->setWordWrap(true);
    m_tagline->setStyleSheet(QStringLiteral("color: #6B6B6B;"));
    m_title->setObjectName(QStringLiteral("profilesTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(m_tagline);
    m_layout->addWidget(m_title);
    m_layout->addWidget(m_subtitle);
    m_error->setObjectName(QStringLiteral("profilesError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    m_scroll->setWidget(m_grid);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_spinner);
    m_body->addWidget(m_error);
    m_body->addWidget(m_scroll);
    m_layout->addWidget(m_body, 1);
    // Made once and kept; rebuild empties and refills this same layout and relies on its being a
    // grid.
    new QGridLayout(m_grid);
    // Comes after the top row and the texts are in the layout, because the logo is inserted
    // between them by position.
    placeLogo();
    showKioskState();

    // The sources all lead to the one rebuild, so the order in which their values arrive does not
    // matter.
    connect(m_deps.profiles, &AllProfiles::changed, this, &ProfileSelectorPage::rebuild);
    connect(m_deps.profiles, &AllProfiles::failed, this, &ProfileSelectorPage::rebuild);
    connect(m_deps.counts, &ProfileVideoCounts::changed, this, &ProfileSelectorPage::rebuild);
    connect(m_deps.lock, &EditLock::changed, this, &ProfileSelectorPage::rebuild);
    connect(m_deps.lock, &EditLockNotifier::loaded, this, &ProfileSelectorPage::rebuild);
    rebuild();
    if (m_deps.firstUse) {
        if (!m_deps.firstUse->timers) {
            // The caller may leave the clock out. The page then supplies its own and keeps it in a
            // member, since the screens go on using the pointer after this constructor returns.
            m_ownTimers = std::make_unique<QtClock>();
            m_deps.firstUse->timers = m_ownTimers.get();
        }
        // Set before the screens start, so a callback that comes at once is not overwritten.
        m_firstUseSettled = false;
        QPointer<ProfileSelectorPage> self(this);
        runFirstUseScreens(this, *m_deps.firstUse, [self] {
            if (!self)
                return;
            self->m_firstUseSettled = true;
            // A profile was chosen while the screens were still running, so the departure put off
            // by tapCard happens now.
            if (self->m_leaveWhenSettled)
                self->leaveForTheLibrary();
        });
    }
}

// The logo above the tagline: 56 and animated, 44 on a compact screen.
void ProfileSelectorPage::placeLogo()
{
    const int size = isCompact() ? 44 : 56;
    // Resizing comes in many steps, and making a new logo each time would restart its animation.
    // Only a switch between 44 and 56 goes further.
    if (m_logo && size == m_logoSize)
        return;
    m_logoSize = size;
    delete m_logo;
    m_logo = new PalvoLogo(size, true, false, this);
    m_logo->setObjectName(QStringLiteral("profilesLogo"));
    // Position 0 is the top row, so 1 puts the logo between it and the tagline.
    m_layout->insertWidget(1, m_logo, 0, Qt::AlignHCenter);
    const int titlePx = isCompact() ? 20 : 24;
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px;").arg(titlePx));
    m_layout->setSpacing(isCompact() ? 4 : 10);
}

void ProfileSelectorPage::showKioskState()
{
    // The toggle exists only if a kiosk object was given, so this test covers the use of
    // m_deps.kiosk too.
    if (m_kioskToggle)
        m_kioskToggle->setVisible(m_deps.kiosk->isOn());
}

QString ProfileSelectorPage::gridState() const
{
    // The visible page of the stack is the state itself; no separate flag has to be kept in step.
    if (m_body->currentWidget() == m_spinner)
        return QStringLiteral("spinner");
    return m_body->currentWidget() == m_error ? QStringLiteral("error") : QStringLiteral("grid");
}

QString ProfileSelectorPage::errorText() const
{
    return m_body->currentWidget() == m_error ? m_error->text() : QString();
}

void ProfileSelectorPage::changeEvent(QEvent *event)
{
    // Titles and card names are set in rebuild, so a new language needs nothing more.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

void ProfileSelectorPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLogo();
    // Columns and card size depend on the width alone, so a change of height keeps the cards.
    if (width() != m_builtWidth)
        rebuild();
}

// Searches the current list and returns a copy, or none when the row has gone since its card was
// made.
std::optional<Profile> ProfileSelectorPage::profileById(qint64 id) const
{
    for (const Profile &p : m_deps.profiles->value())
        if (p.id == id)
            return p;
    return std::nullopt;
}

void ProfileSelectorPage::rebuild()
{
    // Returns before m_builtWidth is recorded, so a later resize or language change can still do
    // the work.
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    m_tagline->setText(t.appTagline());
    m_title->setText(t.profileSelectTitle());
    m_subtitle->setText(t.profileSelectSubtitle());
    // An error takes precedence over a list read earlier: the message shows until a read succeeds,
    // although the cards below are still built from the last list.
    if (m_deps.profiles->error()) {
        m_error->setText(*m_deps.profiles->error());
        m_body->setCurrentWidget(m_error);
    } else {
        m_body->setCurrentWidget(m_deps.profiles->hasValue() ? static_cast<QWidget *>(m_scroll) : m_spinner);
    }
    m_builtWidth = width();
    const ProfileGridMetrics metrics = profileGridMetrics(width());
    m_columns = metrics.columns;
    m_cardSize = metrics.cardSize;
    const bool unlocked = !m_deps.lock->isLocked();

    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    // takeAt hands over the layout item but does not delete the widget in it, so both are deleted
    // here.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    grid->setSpacing(24);
    m_cards.clear();
    int index = 0;
    auto place = [&](QWidget *card) {
        // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
        grid->addWidget(card, index / m_columns, index % m_columns, Qt::AlignHCenter | Qt::AlignTop);
        ++index;
    };
    const int s = m_cardSize;
    for (const Profile &p : m_deps.profiles->value()) {
        // A profile absent from the counts reads as 0. The delete mark thus appears only without
        // the lock and with no playlist entries counted.
        CardInfo info{p.id, seededName(t, p.name), unlocked,
                      unlocked && m_deps.counts->value().value(p.id, 0) == 0};
        m_cards << info;
        auto *card = new QWidget(m_grid);
        // The card is 16 wider than the circle, which leaves 8 on both sides once the circle is
        // centred.
        card->setFixedWidth(s + 16);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        auto *tap = new CircleButton(card);
        tap->setObjectName(QStringLiteral("profile-%1").arg(p.id));
        auto *circle = new ProfileCircle(QRgb(p.color), p.emoji, s, false, tap);
        // The circle covers the button, so it must let presses through to reach the button's
        // clicked signal.
        circle->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The button is the circle's whole box, its shadow below the disc included.
        tap->setFixedSize(circle->size());
        // A copy for the handlers below, which outlive the loop's reference to the row.
        const qint64 id = p.id;
        connect(tap, &QAbstractButton::clicked, this, [this, id] { tapCard(id); });
        column->addWidget(tap, 0, Qt::AlignHCenter);
        column->addWidget(cardName(info.name, s, card));
        if (info.editBadge) {
            auto *badge = new ProfileEditBadge([this, id] { tapEdit(id); }, 40, card);
            // Placed by hand and not by the layout, so that the badge overlaps the circle's
            // corner.
            badge->move(2, -0);
        }
        if (info.deleteMark) {
            // Three tenths of the circle, kept between 28 and 40: a size of 80 gives 24 and so 28,
            // 120 gives 36, and 160 gives 48 and so 40.
            const int d = qBound(28, int(0.3 * s), 40);
            auto *mark = new CircleButton(card);
            mark->setFixedSize(d, d);
            new PalvoCloseMark(d, mark);
            // Flush with the card's right edge: for s = 120 and d = 36 it starts at 100 of 136.
            mark->move(s + 16 - d, 0);
            connect(mark, &QAbstractButton::clicked, this, [this, id] { tapDelete(id); });
        }
        place(card);
    }
    // With no profile at all the add card is the only way on, lock or not.
    const bool nothingToChoose = m_deps.profiles->hasValue() && m_deps.profiles->value().isEmpty();
    // Under the lock the card also needs a PIN prompt, as tapAdd would have nobody to ask without
    // one. A list not yet read does not count as empty.
    if (unlocked || (nothingToChoose && m_deps.pin)) {
        // The id 0 stands for the add card, which belongs to no profile.
        m_cards << CardInfo{0, t.addProfile(), false, false};
        auto *card = new QWidget(m_grid);
        card->setFixedWidth(s + 16);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        auto *add = new CircleButton(card, s);
        add->setObjectName(QStringLiteral("addProfile"));
        add->setAccessibleName(t.addProfile());
        connect(add, &QAbstractButton::clicked, this, &ProfileSelectorPage::tapAdd);
        column->addWidget(add, 0, Qt::AlignHCenter);
        column->addWidget(cardName(t.addProfile(), s, card));
        place(card);
    }
}

void ProfileSelectorPage::tapCard(qint64 id)
{
    QPointer<ProfileSelectorPage> self(this);
    // The choice may finish after the page is gone, hence the weak pointer. If the first-use
    // screens are still running, the wish to leave is only noted and their callback acts on it.
    chooseProfile(this, *m_deps.active, *m_deps.settings, id, [self] {
        if (!self)
            return;
        if (self->m_firstUseSettled)
            self->leaveForTheLibrary();
        else
            self->m_leaveWhenSettled = true;
    });
}

void ProfileSelectorPage::leaveForTheLibrary()
{
    // Navigation is a function passed in; without one the page stays where it is.
    if (m_deps.go)
        m_deps.go(QString::fromLatin1(RoutePaths::library));
}

void ProfileSelectorPage::tapEdit(qint64 id)
{
    // A card whose profile has vanished from the list does nothing when tapped.
    if (const auto profile = profileById(id))
        showEditProfileDialog(this, *m_deps.db, m_deps.push, profile);
}

void ProfileSelectorPage::tapDelete(qint64 id)
{
    // An empty m_deps.confirm falls back to the standard question.
    if (const auto profile = profileById(id))
        confirmAndDeleteProfile(this, *m_deps.db, *m_deps.settings, *m_deps.active, *profile, m_deps.confirm);
}

void ProfileSelectorPage::tapAdd()
{
    // The lock is read again at the tap instead of trusting the state the card was built with.
    if (!m_deps.lock->isLocked()) {
        showEditProfileDialog(this, *m_deps.db, m_deps.push, std::nullopt);
        return;
    }
    // Repeats the condition under which rebuild shows the card while locked, so the PIN opens the
    // dialog only for the first profile.
    if (!m_deps.pin || !m_deps.profiles->value().isEmpty())
        return;
    // Under the lock a grown-up answers first; the lock itself stays on.
    QPointer<ProfileSelectorPage> self(this);
    m_deps.pin->askPinToUnlock(this, [self](bool unlocked) {
        if (unlocked && self)
            showEditProfileDialog(self, *self->m_deps.db, self->m_deps.push, std::nullopt);
    });
}
