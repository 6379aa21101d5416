/*
 * Builds the player's top bar, the compact bar's pop-up menu and the help dialog about video-site
 * videos. The bar keeps a copy of its model, and when a different one arrives it drops its whole
 * row of widgets and builds a new one instead of updating buttons in place. Its Back, List, Voice,
 * Notes, Camera and Bookmark buttons only emit signals and leave the model alone, so a changed
 * look comes with the next setModel(). In compact form the menu's signals are passed on as the
 * bar's own, so a listener connects once for both forms.
 */
#include "top_bar.h"

#include "core/theme/child_friendly_theme.h"

#include "core/i18n/l10n.h"

#include "core/help/help.h"
#include "core/icons/icon_views.h"
#include "core/icons/palvo_icon.h"
#include "core/labels/label.h"
#include "core/motion/celebration.h"
#include "core/motion/lottie_view.h"
#include "core/motion/pulse.h"
#include "core/labels/label_text.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <utility>

namespace {

const QColor kNotesYellow = QColor::fromRgb(0xFF, 0xD4, 0x3B);
const QColor kCameraRed = QColor::fromRgb(0xE5, 0x39, 0x35);
const QColor kListeningGreen = QColor::fromRgb(0x43, 0xA0, 0x47);
// The hex value puts alpha first (AARRGGBB): 0x66 is 102 of 255, which makes the 40 %.
const QColor kListTint = QColor::fromRgba(0x66FF9C2A); // brand orange at 40 %
const QColor kBadgeRed = QColor::fromRgb(0xE5, 0x2D, 0x27);
const QColor kHelpRowIcon = QColor::fromRgb(0x78, 0x90, 0x9C);

// Hands the same widget back so that making, naming and adding it fit in one expression.
// controlNames() reports these names, so renaming a control changes that list.
QWidget *named(QWidget *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// No colour means white, which is how callers show the inactive state. The width is a minimum
// only.
LabeledIconButton *labeled(const Label &label, PalvoIcon icon, std::optional<QColor> color, double width,
                           std::function<void()> run, QWidget *parent)
{
    LabeledIconButton::Options o;
    o.icon = icon;
    o.color = color.value_or(Qt::white);
    o.minWidth = width;
    return new LabeledIconButton(label, std::move(run), o, parent);
}

QIcon tinted(PalvoIcon icon) { return QIcon(QPixmap::fromImage(PalvoAssets::image(path(icon, true)))); }

// The small red "YouTube" badge after a site video's title.
QWidget *siteBadge(QWidget *parent)
{
    auto *badge = new QWidget(parent);
    badge->setAttribute(Qt::WA_StyledBackground);
    // The background is opaque, so name(), which writes no alpha, is enough here.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(kBadgeRed.name()));
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(3);
    row->addWidget(new PalvoIconView(PalvoIcon::play, 14, true, false, badge));
    auto *word = new QLabel(QStringLiteral("YouTube"), badge);
    word->setTextFormat(Qt::PlainText);
    word->setStyleSheet(QStringLiteral("color: white; font-size: 11pt; font-weight: 600; background: transparent;"));
    row->addWidget(word);
    return badge;
}

} // namespace

// ---- PlayerTopBar -------------------------------------------------------------

PlayerTopBar::PlayerTopBar(KitServices kit, QWidget *parent) : QWidget(parent), m_kit(kit)
{
    // As high as its buttons with their labels need.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The layout holds one widget, m_content. Building at once from the default model means
    // title() is not null even before the first setModel().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void PlayerTopBar::setModel(const TopBarModel &model)
{
    // The comparison covers each field of the model, so a caller may pass it on each state change
    // and pay for a rebuild only when something differs. As the constructor has already built the
    // default model, setting an equal one leaves rebuildCount() at 1.
    if (m_built && model == m_model)
        return;
    m_model = model;
    rebuild();
}

void PlayerTopBar::rebuild()
{
    m_built = true;
    ++m_rebuilds;
    // A tap on one of the old buttons may be what rebuilds the bar: they go once it returns.
    if (QWidget *old = std::exchange(m_content, nullptr)) {
        // Hidden first, then taken from its parent, which also removes it from the layout, so the
        // old and new rows never share the bar. The old one lives on until the event loop deletes
        // it. Until it is replaced below, m_title still points into that old row.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    const TopBarModel &m = m_model;

    // The row starts without a parent and is given to the header surface once it is filled.
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(4);

    LabeledIconButton::Options back;
    back.glyph = KitGlyph::backArrow;
    back.color = Qt::white;
    // The label stands on the dark bar, the arrow in the pale well: dark ink there.
    back.glyphColor = ChildFriendlyTheme::schemeFromSeed(PalvoColors::brandOrange).onSurface;
    // Compact ignores the model's width: 52 instead of, say, the default 76.
    back.minWidth = m.compact ? 52 : m.backWidth;
    h->addWidget(named(new LabeledIconButton(Labels::lblBack, [this] { Q_EMIT backRequested(); }, back, row), "back"));

    if (m.offerList) {
        auto *list = labeled(Labels::lblList, PalvoIcon::playlist, std::nullopt, m.listWidth,
                             [this] { Q_EMIT sidePanelToggled(); }, row);
        if (m.sidePanelOpen) {
            list->setAttribute(Qt::WA_StyledBackground);
            // Written out by component because QColor::name() would drop the alpha. The result
            // here is rgba(255,156,42,102).
            list->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 10px;")
                                    .arg(kListTint.red()).arg(kListTint.green()).arg(kListTint.blue()).arg(kListTint.alpha()));
        }
        h->addWidget(named(list, "list"));
    }

    // One line; the bar gives it whatever room its buttons leave.
    m_title = new ElidedLabel(row);
    m_title->setObjectName(QStringLiteral("title"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(18);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // With the Ignored policy the length of the text is no size demand, so a long title cannot
    // widen the bar or push the buttons out; the stretch of 1 then gives it the free width.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setFullText(m.title);
    h->addWidget(m_title, 1);
    if (m.siteVideo) {
        h->addWidget(named(siteBadge(row), "siteBadge"));
        // Opens the dialog directly, without a signal of the bar.
        auto *help = new BareBarIcon(new PalvoIconView(PalvoIcon::help, 22, true), l10n(this).ui105(),
                                     [this] { showVideoSiteHelp(this); }, row);
        h->addWidget(named(help, "siteHelp"));
    }

    if (m.compact) {
        // Here the star's shape alone shows the state; the full bar also turns it yellow.
        auto *fav = new BareBarIcon(new PalvoIconView(m.favorite ? PalvoIcon::star : PalvoIcon::starOutline, 26, true),
                                    resolveLabelText(this, Labels::lblBookmark, RubyMode::kanjiOnly),
                                    [this] { Q_EMIT favoriteToggled(); }, row);
        fav->setFixedWidth(44);
        h->addWidget(named(fav, "favorite"));
        // The values go in by position and are all bool, so a swapped pair would still compile:
        // keep the order of PlayerMoreMenu::Entries. The menu holds a copy, and a change reaches
        // it through the next rebuild.
        auto *more = new PlayerMoreMenu({m.voiceAvailable, m.listening, m.notesOpen, m.cameraOpen}, row);
        // Help has no connection here because the menu opens it itself.
        connect(more, &PlayerMoreMenu::voiceHelpRequested, this, &PlayerTopBar::voiceHelpRequested);
        connect(more, &PlayerMoreMenu::notesToggled, this, &PlayerTopBar::notesToggled);
        connect(more, &PlayerMoreMenu::cameraToggled, this, &PlayerTopBar::cameraToggled);
        h->addWidget(named(more, "more"));
    } else {
        // Voice stays offered whether or not voice is available here.
        // While voice listens: green, pulsing, with the listening animation over it.
        auto *voice = labeled(Labels::lblVoiceHelp, PalvoIcon::mic,
                              m.listening ? std::optional<QColor>(kListeningGreen) : std::nullopt,
                              navButtonWidth(this, 56, 96), [this] { Q_EMIT voiceHelpRequested(); }, nullptr);
        if (m.listening) {
            voice->setAttribute(Qt::WA_StyledBackground);
            // The same green as kListeningGreen (67, 160, 71), at an alpha of 40 out of 255.
            voice->setStyleSheet(QStringLiteral("background: rgba(67,160,71,40); border-radius: 10px;"));
        }
        // Only while listening: a second paint effect over the button's own bounce costs a painter clash.
        QWidget *shown = m.listening ? new AnimatedPulse(voice, std::chrono::milliseconds(900), 1.12, true)
                                     : static_cast<QWidget *>(voice);
        // The overlay is there in both states and is told whether to be active. The name goes on
        // this outermost widget because controlNames() looks only at the row's direct items; on
        // the inner button it would be missed.
        h->addWidget(named(new AnimatedActiveOverlay(shown, QStringLiteral("assets/animations/listening.json"),
                                                     m.listening, row),
                           "voice"));
        // The tint is all that tells open from closed, for Notes as for Camera below: a colour
        // when open, white when not.
        h->addWidget(named(labeled(Labels::lblNotes, PalvoIcon::note,
                                   m.notesOpen ? std::optional<QColor>(kNotesYellow) : std::nullopt,
                                   navButtonWidth(this, 56, 96), [this] { Q_EMIT notesToggled(); }, row),
                           "notes"));
        h->addWidget(named(labeled(Labels::lblCamera, PalvoIcon::camera,
                                   m.cameraOpen ? std::optional<QColor>(kCameraRed) : std::nullopt,
                                   navButtonWidth(this, 56, 96), [this] { Q_EMIT cameraToggled(); }, row),
                           "camera"));
        h->addWidget(named(labeled(Labels::lblBookmark, m.favorite ? PalvoIcon::star : PalvoIcon::starOutline,
                                   m.favorite ? std::optional<QColor>(kNotesYellow) : std::nullopt,
                                   navButtonWidth(this, 56, 96), [this] { Q_EMIT favoriteToggled(); }, row),
                           "favorite"));
        // Only the full bar has this button; in compact form Help is an entry of the More menu.
        h->addWidget(named(new HelpButton(HelpTopic::player, true, true, true, row), "help"));
    }
    // Both forms of the bar end with these two. They are handed the kit's services and have no
    // signal of the bar.
    h->addWidget(named(new EditLockToggleButton(m_kit.editLock, m_kit.pinPrompt, true, !m.compact, true, row), "editLock"));
    h->addWidget(named(new KioskModeToggleButton(m_kit.kiosk, Qt::white, true, !m.compact, true, row), "kiosk"));

    // The finished row enters the bar in one step. m_content is what the next rebuild takes out
    // again, so anything added beside it would stay behind.
    m_content = new PalvoHeaderSurface(true, std::nullopt, row, this);
    layout()->addWidget(m_content);
}

QStringList PlayerTopBar::controlNames() const
{
    QStringList names;
    // The row is not kept in a member; it is found as the title's parent, so the title must stay a
    // direct child of it.
    const QWidget *row = m_title ? m_title->parentWidget() : nullptr;
    if (!row || !row->layout())
        return names;
    // isHidden() rather than isVisible(), so that a bar whose window is not on screen yet still
    // lists its controls. A default model with compact set gives back, title, favorite, more,
    // editLock, kiosk.
    for (int i = 0; i < row->layout()->count(); ++i)
        if (QWidget *w = row->layout()->itemAt(i)->widget(); w && !w->isHidden() && !w->objectName().isEmpty())
            names << w->objectName();
    return names;
}

// ---- PlayerMoreMenu -----------------------------------------------------------

PlayerMoreMenu::PlayerMoreMenu(Entries entries, QWidget *parent) : QWidget(parent), m_entries(entries)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new BareBarIcon(new PalvoLineIconView(PalvoLineIcon::more, 24, Qt::white), l10n(parent).ui104(),
                                   [this] {
                                       // Each tap builds a new menu from the entries. popup()
                                       // returns at once, so nothing here waits for the choice;
                                       // the menu opens from this widget's lower left corner.
                                       QMenu *menu = makeMenu();
                                       menu->popup(mapToGlobal(QPoint(0, height())));
                                   },
                                   this);
    layout->addWidget(button);
}

QStringList PlayerMoreMenu::values() const
{
    // Unlike the full bar, the menu offers voice only when it is available; without it the list is
    // notes, camera, help. These words are also the keys that makeMenu() and select() compare, so
    // a new entry has to be added in all three.
    QStringList v;
    if (m_entries.voiceAvailable)
        v << QStringLiteral("voice");
    v << QStringLiteral("notes") << QStringLiteral("camera") << QStringLiteral("help");
    return v;
}

QMenu *PlayerMoreMenu::makeMenu()
{
    // Once shown, the menu deletes itself on closing. One that is never shown stays a child of
    // this widget and goes with it.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { background: #141414; border-radius: 12px; padding: 6px; }"));
    for (const QString &value : values()) {
        PalvoIcon icon = PalvoIcon::help;
        QString text;
        // Left empty for an inactive entry, which is then drawn in white.
        std::optional<QColor> active;
        if (value == QLatin1String("voice")) {
            icon = PalvoIcon::mic;
            text = resolveLabelText(this, Labels::lblVoiceHelp, RubyMode::kanjiOnly);
            if (m_entries.listening)
                active = kListeningGreen;
        } else if (value == QLatin1String("notes")) {
            icon = PalvoIcon::note;
            text = resolveLabelText(this, Labels::lblNotes, RubyMode::kanjiOnly);
            if (m_entries.notesOpen)
                active = kNotesYellow;
        } else if (value == QLatin1String("camera")) {
            icon = PalvoIcon::camera;
            text = resolveLabelText(this, Labels::lblCamera, RubyMode::kanjiOnly);
            if (m_entries.cameraOpen)
                active = kCameraRed;
        } else {
            // Help is what remains after the other words here, while select() asks for the exact
            // word.
            text = l10n(this).helpOpen();
        }
        auto *entry = new QPushButton(tinted(icon), text);
        entry->setObjectName(value);
        entry->setFlat(true);
        entry->setIconSize(QSize(20, 20));
        entry->setFixedHeight(48);
        entry->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 14pt; text-align: left; "
                                            "background: transparent; border: none; padding: 0 16px; }")
                                 .arg(active.value_or(Qt::white).name()));
        // A widget action lets a real button, with its own height and colour, stand in the menu.
        // The action takes ownership of the button, and the menu owns the action.
        auto *action = new QWidgetAction(menu);
        action->setDefaultWidget(entry);
        menu->addAction(action);
        // A click on an embedded button does not close the menu by itself, hence the close(), done
        // first so that the pop-up is gone before a dialog opens. The value is copied because the
        // loop variable ends before the click comes.
        connect(entry, &QPushButton::clicked, menu, [this, menu, value] {
            menu->close();
            select(value);
        });
    }
    return menu;
}

void PlayerMoreMenu::select(const QString &value)
{
    // A listener may rebuild the bar while the signal runs. The old row is deleted only later, so
    // this object still exists when the call returns. A word not listed here does nothing.
    if (value == QLatin1String("voice"))
        Q_EMIT voiceHelpRequested();
    else if (value == QLatin1String("notes"))
        Q_EMIT notesToggled();
    else if (value == QLatin1String("camera"))
        Q_EMIT cameraToggled();
    else if (value == QLatin1String("help"))
        HelpModal::show(this, helpContentFor(this, HelpTopic::player), HelpTopic::player);
}

// ---- The video-site help dialog ----------------------------------------------

ModalBarrier *showVideoSiteHelp(QWidget *context)
{
    const AppLocalizations &t = l10n(context);
    // Created without a parent and handed to the barrier below, once its content is complete.
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("videoSiteHelp"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card, so the white background and round corners do not spread to the
    // labels and the button inside it.
    card->setStyleSheet(QStringLiteral("#videoSiteHelp { background: white; border-radius: 20px; }"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    head->addWidget(new PalvoIconView(PalvoIcon::youtube, 26, false, false, card));
    auto *title = new QLabel(t.ui113(), card);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 17pt; font-weight: 700; color: #222;"));
    head->addWidget(title, 1);
    column->addLayout(head);

    // The order here is the order on screen; another row needs only another pair.
    const std::pair<PalvoIcon, QString> rows[] = {
        {PalvoIcon::cloudDone, t.ui112()}, {PalvoIcon::cloudOff, t.ui111()}, {PalvoIcon::info, t.ui110()},
        {PalvoIcon::mirror, t.ui109()},    {PalvoIcon::speed, t.ui108()},    {PalvoIcon::note, t.ui107()},
        {PalvoIcon::warning, t.ui106()},
    };
    for (const auto &[icon, text] : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *mark = new PalvoIconView(icon, 18, false, false, card);
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *label = new QLabel(text, card);
        label->setObjectName(QStringLiteral("row"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // darker(220) divides the colour's brightness by 2.2, so the strongest channel goes from
        // 156 to about 71.
        label->setStyleSheet(QStringLiteral("font-size: 13pt; color: %1;").arg(kHelpRowIcon.darker(220).name()));
        line->addWidget(label, 1);
        column->addLayout(line);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = new QPushButton(t.plan61(), card);
    close->setObjectName(QStringLiteral("close"));
    close->setFlat(true);
    buttons->addWidget(close);
    column->addLayout(buttons);

    // Works out the card's place from the window's size: 488 wide where there is room, with at
    // least 24 free on each side otherwise. A window 1000 wide gives x = 256, one 400 wide gives a
    // card of 352 at x = 24. The height has to be asked for at that width because the rows wrap;
    // the size hint serves when the layout gives no such height.
    auto *barrier = new ModalBarrier(context->window(), card, [card](QSize window) {
        const int w = std::min(440 + 48, window.width() - 48);
        const int hfw = card->heightForWidth(w);
        const int h = std::min(hfw > 0 ? hfw : card->sizeHint().height(), window.height() - 48);
        return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
    }, true);
    // With the barrier as the context, the connection ends when the barrier does.
    QObject::connect(close, &QPushButton::clicked, barrier, [barrier] { barrier->finish(); });
    return barrier;
}
