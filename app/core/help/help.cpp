/*
 * Builds the help dialog for a topic and decides when it opens. helpContentFor() supplies the
 * texts, HelpModal lays them out and openModal() places the dialog over the window with a
 * ModalBarrier. HelpButton calls show() when tapped, while showHelpOnFirstOpen() goes through
 * showIfNeeded(), which first asks the HelpSeenStore whether the topic's flag is set. Closing runs
 * through requestClose(), which may store that flag before closeNow ends the barrier. The store
 * answers through callbacks, so widgets are held there by QPointer.
 */
#include "help.h"

#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/log.h"
#include "core/motion/tap_bounce.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/message_bar.h"
#include "core/i18n/l10n.h"
#include "core/widgets/modal_barrier.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr char kHelpLogTag[] = "Help";
const QColor kHeaderOrange(0xB8, 0x5C, 0x00);
} // namespace

// These strings are the names under which the flags are stored: change one and flags saved under
// the old name are no longer found, so that help opens again.
QString helpSeenKey(HelpTopic topic)
{
    switch (topic) {
    case HelpTopic::library:
        return QStringLiteral("help_seen_library");
    case HelpTopic::playlist:
        return QStringLiteral("help_seen_playlist");
    case HelpTopic::player:
        return QStringLiteral("help_seen_player");
    }
    return {};
}

// Items are shown in the order listed. An item without an icon is a section heading; the player
// has two, which split its 13 icon lines into 6 and 7.
HelpContent helpContentFor(const QWidget *context, HelpTopic topic)
{
    const AppLocalizations &t = l10n(context);
    using I = PalvoIcon;
    switch (topic) {
    case HelpTopic::library:
        return {{{I::folder, t.helpLibTap()},
                 {I::add, t.helpLibAdd()},
                 {I::lock, t.helpLibLock()},
                 {I::person, t.helpLibProfile()},
                 {I::fullscreen, t.helpLibKiosk()},
                 {I::cloudSync, t.helpLibSync()}},
                t.helpLeadLibrary(),
                t.helpTitleLibrary()};
    case HelpTopic::playlist:
        return {{{I::play, t.helpPlTap()},
                 {I::add, t.helpPlAdd()},
                 {I::playlist, t.helpPlList()},
                 {I::drag, t.helpPlDrag()},
                 {I::back, t.helpPlBack()}},
                t.helpLeadPlaylist(),
                t.helpTitlePlaylist()};
    case HelpTopic::player:
        return {{{std::nullopt, t.helpSecHeader()},
                 {I::playlist, t.helpPvList()},
                 {I::star, t.helpPvStar()},
                 {I::note, t.helpPvNote()},
                 {I::camera, t.helpPvCamera()},
                 {I::mic, t.helpPvMic()},
                 {I::fullscreen, t.helpPvKiosk()},
                 {std::nullopt, t.helpSecControls()},
                 {I::abStart, t.helpPvAb()},
                 {I::speed, t.helpPvSpeed()},
                 {I::loopOne, t.helpPvLoop()},
                 {I::rest, t.helpPvRest()},
                 {I::mirror, t.helpPvMirror()},
                 {I::rotate, t.helpPvRotate()},
                 {I::metronome, t.helpPvMetronome()}},
                t.helpLeadPlayer(),
                t.helpTitlePlayer()};
    }
    return {};
}

namespace {

QLabel *textLabel(const QString &text, int px, int weight, const QColor &color, double lineHeight)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // The text goes in last, so a %1 inside it is not taken for a placeholder, and escaped, so
    // angle brackets show as themselves. The colour keeps its alpha, and a line height of 1.45
    // becomes 145%.
    label->setText(QStringLiteral("<div style=\"font-size:%1px; font-weight:%2; color:%3; line-height:%4%\">%5</div>")
                       .arg(px)
                       .arg(weight)
                       .arg(color.name(QColor::HexArgb))
                       .arg(qRound(lineHeight * 100))
                       .arg(text.toHtmlEscaped()));
    return label;
}

} // namespace

HelpModal::HelpModal(const HelpContent &content, HelpTopic topic, bool firstOpen, HelpSeenStore *seen,
                     QWidget *parent)
    : QWidget(parent), m_topic(topic), m_firstOpen(firstOpen), m_seen(seen)
{
    setObjectName(QStringLiteral("helpModal"));
    // paintEvent() draws the card itself.
    setAttribute(Qt::WA_StyledBackground, false);
    const AppLocalizations &t = l10n(parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new PalvoIconView(PalvoIcon::help, 26), 0, Qt::AlignVCenter);
    QLabel *title = textLabel(content.title, 21, 700, PalvoColors::ink, 1.2);
    title->setObjectName(QStringLiteral("helpTitle"));
    header->addWidget(title, 1);
    m_close = new QPushButton;
    m_close->setObjectName(QStringLiteral("helpClose"));
    m_close->setFlat(true);
    m_close->setToolTip(t.lblClose());
    m_close->setStyleSheet(QStringLiteral("QPushButton { min-width: 32px; min-height: 32px; padding: 0; background: transparent; }"));
    QPixmap closeIcon(40, 40);
    closeIcon.fill(Qt::transparent);
    {
        QPainter p(&closeIcon);
        paintPalvoIcon(p, QRectF(0, 0, 40, 40), PalvoIcon::close, false, false);
    }
    // Set after painting, so the painter works in 40 by 40 pixels while the icon counts as 20 by
    // 20, sharp on dense screens.
    closeIcon.setDevicePixelRatio(2);
    m_close->setIcon(QIcon(closeIcon));
    m_close->setIconSize(QSize(20, 20));
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addSpacing(6);
    QColor leadColour = PalvoColors::ink;
    leadColour.setAlphaF(0.75);
    QLabel *lead = textLabel(content.lead, 14, 400, leadColour, 1.5);
    lead->setObjectName(QStringLiteral("helpLead"));
    column->addWidget(lead);
    column->addSpacing(14);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("helpItems"));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    for (const HelpItem &item : content.items) {
        // A heading gets no icon slot and is kept in m_headers, not m_iconLines.
        if (!item.icon) {
            listLayout->addSpacing(14);
            // The brand's orange, deepened to read on white.
            QLabel *h = textLabel(item.text, 13, 700, kHeaderOrange, 1.2);
            h->setObjectName(QStringLiteral("helpHeader"));
            listLayout->addWidget(h);
            listLayout->addSpacing(6);
            m_headers << h;
            continue;
        }
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("helpLine"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 7, 0, 7);
        row->setSpacing(12);
        // A fixed slot around the 26 pixel icon makes the texts start at the same place, 34 + 12 =
        // 46 from the left.
        auto *slot = new QWidget;
        slot->setFixedWidth(34);
        auto *slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->addWidget(new PalvoIconView(*item.icon, 26), 0, Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(slot, 0, Qt::AlignTop);
        row->addWidget(textLabel(item.text, 15, 400, PalvoColors::ink, 1.45), 1, Qt::AlignTop);
        listLayout->addWidget(line);
        m_iconLines << line;
    }
    // Takes up spare height, so a short list stays at the top.
    listLayout->addStretch(1);
    m_items = new QScrollArea;
    m_items->setWidget(list);
    m_items->setWidgetResizable(true);
    m_items->setFrameShape(QFrame::NoFrame);
    m_items->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_items->setStyleSheet(QStringLiteral("QScrollArea, #helpItems { background: transparent; }"));
    // Only the list stretches, so when height is short it scrolls while title and button stay in
    // view.
    column->addWidget(m_items, 1);
    column->addSpacing(8);

    if (firstOpen) {
        m_box = new QCheckBox(t.helpDontShow());
        m_box->setObjectName(QStringLiteral("helpDontShow"));
        m_box->setStyleSheet(QStringLiteral("QCheckBox { font-size: 14px; }"));
        // Ticked before the handler is connected, so this tick does not reach m_dontShowAgain; its
        // starting value has to agree with it.
        m_box->setChecked(true);
        connect(m_box, &QCheckBox::stateChanged, this, [this](int s) {
            m_dontShowAgain = s != Qt::Unchecked; // undetermined counts as ticked
        });
        column->addWidget(m_box);
    }
    column->addSpacing(4);
    m_button = new QPushButton(firstOpen ? t.helpStart() : t.lblClose());
    m_button->setObjectName(QStringLiteral("helpButton"));
    m_button->setStyleSheet(QStringLiteral("QPushButton { font-size: 17px; font-weight: 700; min-height: 48px; }"));
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(new TapBounce(m_button, 0.9));

    connect(m_close, &QPushButton::clicked, this, &HelpModal::requestClose);
    connect(m_button, &QPushButton::clicked, this, &HelpModal::requestClose);
}

// At least 560 wide; the 0 leaves the height as the layout wants it.
QSize HelpModal::sizeHint() const { return QWidget::sizeHint().expandedTo(QSize(560, 0)); }

// Both buttons end here. With no flag to store, the dialog closes at once; otherwise it waits for
// the store's answer, and m_closing swallows further clicks meanwhile, so the flag is not written
// twice.
void HelpModal::requestClose()
{
    if (m_closing)
        return;
    if (!(m_firstOpen && m_dontShowAgain)) {
        Q_EMIT closeNow();
        return;
    }
    HelpSeenStore *store = m_seen;
    if (!store) {
        palvoLog(kHelpLogTag, QStringLiteral("seen flag not stored: no settings"));
        Q_EMIT closeNow();
        return;
    }
    // Set before the call, because the callback clears it.
    m_closing = true;
    // The dialog may be gone when the answer comes; a failure is then still reported, but nothing
    // is closed.
    QPointer<HelpModal> self(this);
    store->setHelpSeen(helpSeenKey(m_topic), [self](const DbStatus &status) {
        // A failed write must not trap the user in the dialog.
        if (!status.ok())
            MessageBar::showOwnWriteFailure(self ? self.data() : nullptr, kHelpLogTag, QStringLiteral("seen flag"), status.error());
        if (self) {
            self->m_closing = false;
            Q_EMIT self->closeNow();
        }
    });
}

void HelpModal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 24, 24);
}

namespace {

// Shared by show() and showIfNeeded(). The dialog becomes a child of the whole window, not of
// context, so it is sized and centred against the window.
ModalBarrier *openModal(QWidget *context, HelpSeenStore *seen, const HelpContent &content, HelpTopic topic,
                        bool firstOpen, std::function<void()> closed)
{
    QWidget *window = context->window();
    auto *modal = new HelpModal(content, topic, firstOpen, seen, window);
    auto *barrier = new ModalBarrier(
        window, modal,
        [modal](QSize w) {
            // Leaves at least 24 pixels at each side and 14% of the height. A 400 by 600 window
            // gives a width of 352 and a height of at most 516; a 1000 by 800 window gives 560 and
            // 688.
            const int width = std::min(560, w.width() - 48);
            const int maxHeight = int(0.86 * w.height());
            // Wrapped text is taller in a narrow card, so the height follows from the width;
            // sizeHint() steps in where the layout gives no such height.
            const int height = std::min(maxHeight, modal->heightForWidth(width) > 0 ? modal->heightForWidth(width)
                                                                                     : modal->sizeHint().height());
            return QRect((w.width() - width) / 2, (w.height() - height) / 2, width, height);
        },
        !firstOpen, QColor(0, 0, 0, 138));
    QObject::connect(modal, &HelpModal::closeNow, barrier, [barrier] { barrier->finish(); });
    if (closed)
        QObject::connect(barrier, &ModalBarrier::finished, barrier, [closed] { closed(); });
    return barrier;
}

} // namespace

// firstOpen is false, so there is no tick box and requestClose() closes without storing; that is
// why no store is needed.
ModalBarrier *HelpModal::show(QWidget *context, const HelpContent &content, HelpTopic topic,
                              std::function<void()> closed)
{
    return openModal(context, nullptr, content, topic, false, std::move(closed));
}

// done answers false if nothing was opened, and true only after the dialog has finished.
void HelpModal::showIfNeeded(QWidget *context, HelpSeenStore *store, const HelpContent &content, HelpTopic topic,
                             std::function<void(bool)> done)
{
    if (!store) {
        if (done)
            done(false);
        return;
    }
    QPointer<QWidget> page(context);
    QPointer<HelpSeenStore> seenStore(store);
    // The captures are copies, as the caller's references may no longer exist when the answer
    // comes. Should the store be gone by then, the dialog still opens, and requestClose() logs
    // that the flag was not stored.
    store->getHelpSeen(helpSeenKey(topic), [page, seenStore, content, topic, done](bool seen) {
        if (seen || !page || !page->isVisible()) {
            if (done)
                done(false);
            return;
        }
        // The help belongs to its page: a page that goes (a route change, an
        // account switch rebuilding the views) takes it along, else it would stay
        // over the next page, above that page's own help.
        openModal(page, seenStore, content, topic, true, [done] {
            if (done)
                done(true);
        })->closeWith(page);
    });
}

void showHelpOnFirstOpen(QWidget *page, HelpSeenStore *seen, HelpTopic topic)
{
    QPointer<QWidget> guard(page);
    QPointer<HelpSeenStore> store(seen);
    // After the page's first frame; a page closed before then opens nothing.
    QTimer::singleShot(0, page, [guard, store, topic] {
        // A hidden page is skipped without touching the store, so its help can still come at a
        // later opening.
        if (!guard || !guard->isVisible())
            return;
        HelpModal::showIfNeeded(guard, store, helpContentFor(guard, topic), topic);
    });
}

// Either look is handed the same tooltip and leads to tap(); bare picks a plain icon, otherwise
// the icon sits in a 38 pixel well.
HelpButton::HelpButton(HelpTopic topic, std::optional<bool> dark, bool labelSpace, bool bare, QWidget *parent)
    : QWidget(parent), m_topic(topic)
{
    const QString tip = l10n(parent).helpOpen();
    if (bare) {
        m_inner = new BareBarIcon(new PalvoIconView(PalvoIcon::help, 26, dark), tip, [this] { tap(); });
    } else {
        auto *well = new IconWell(PalvoIcon::help, 38, WellTone::normal, dark);
        well->setToolTip(tip);
        well->setOnTap([this] { tap(); });
        m_inner = well;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BarIconButton(m_inner, labelSpace, this));
}

QString HelpButton::tooltip() const { return m_inner->toolTip(); }

// Texts are fetched on each tap, unlike the tooltip, which is set when the button is built.
void HelpButton::tap() { HelpModal::show(this, helpContentFor(this, m_topic), m_topic); }
