/*
 * Turns the visible windows into JSON that a test can judge without seeing the screen.
 * describeVisibleWindows describes each window, then walk goes down its children depth first,
 * handing on a clip that shrinks with each parent. For each widget describeWidget gathers the
 * facts: textOf measures the text, cutOf and squeezeOf look up the parents for lack of room, and
 * covered and hiddenUnder ask which widget lies on top at a point. Boxes are in screen
 * coordinates, except pure sizes such as "need", "least" and "given", which start at 0,0.
 */
#include "look_description.h"

#include "core/labels/ruby_text_block.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/toggles.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cmath>
#include <optional>

namespace {

// Position and size instead of edges, because QRect's right() and bottom() lie one short of x + w
// and y + h: x 10 with width 5 has right() 14.
QJsonObject box(const QRect &r)
{
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
}

// The class name comes from the meta object, so a subclass without Q_OBJECT appears under its
// nearest base that has one.
QString segment(const QWidget *w)
{
    QString part = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        part += QLatin1Char('#') + w->objectName();
    return part;
}

// Built from the widget upwards and ended at its window, window included. A button in a dialog
// gives "QDialog/QPushButton#ok", without the window that the dialog belongs to.
QString pathOf(const QWidget *w)
{
    QStringList parts;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        parts.prepend(segment(p));
        if (p->isWindow())
            break;
    }
    return parts.join(QLatin1Char('/'));
}

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The viewport is a direct child of its scroll area, so one step up is enough. A widget without a
// parent gives false.
bool isScrollViewport(const QWidget *w)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
    return area && area->viewport() == w;
}

// All rectangles here are in the widget's own coordinates. describeWidget places the text with
// `drawn` if set, else `need`, else the size of `contents`, and never larger than `contents`.
struct Text
{
    QString text;
    std::optional<QSize> need; // absent: the widget scrolls or elides its text itself
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QRect contents;            // local: where the text is laid out
    std::optional<QSize> drawn; // what its lines cover, where that is not the room it asks for
};

// Repeats the test QLabel makes for AutoText, so the description reads markup where the label
// renders it.
bool isRich(const QLabel *label)
{
    return label->textFormat() == Qt::RichText
           || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// What a reader sees, without the markup: "<b>Hi</b>" gives "Hi".
QString plain(const QLabel *label)
{
    return isRich(label) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
}

// A wrapped label asks only for its longest word across, but its lines run as wide
// as the widest of them at the label's width.
QSize wrappedLines(const QLabel *label, const QRect &contents, int height)
{
    // The text is laid out again in a document with the label's font. The margin is set to 0
    // because a QTextDocument has one by default, which would shift the line breaks.
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    if (isRich(label))
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    // The width must be set before idealWidth() is read, which then tells how far the widest line
    // runs. In contents 200 wide, a widest line of 143.2 gives 144; anything beyond 200 is held to
    // 200.
    document.setTextWidth(contents.width());
    return QSize(std::min(contents.width(), int(std::ceil(document.idealWidth()))), height);
}

// What a widget shows as text and the room it asks for, as the fit test measures it.
std::optional<Text> textOf(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        // The height is asked at the label's present width, so a wrapped label counts its lines as
        // they break now. sizeHint() serves where that gives no positive height.
        const QSize need(label->minimumSizeHint().width(), label->heightForWidth(label->width()) > 0
                                                               ? label->heightForWidth(label->width())
                                                               : label->sizeHint().height());
        // QLabel's margin lies inside contentsRect(), so it is taken off each side: 100 by 30 with
        // a margin of 4 leaves 92 by 22 for the text.
        const int m = label->margin();
        const QRect contents = label->contentsRect().adjusted(m, m, -m, -m);
        return Text{plain(label), need, label->alignment(), contents,
                    label->wordWrap() ? std::optional(wrappedLines(label, contents, need.height())) : std::nullopt};
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        QString text = button->text();
        // Drops the mnemonic marks and keeps an escaped ampersand: "Save && &Quit" becomes "Save &
        // Quit", as the button shows it.
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        // Either way the size includes the button's own padding, not just its words. A button
        // whose height depends on its width is measured at the width it has now.
        const QSize need = button->hasHeightForWidth()
                               ? QSize(button->minimumSizeHint().width(), button->heightForWidth(button->width()))
                               : button->sizeHint();
        // A check box or radio button writes its words beside its mark, from the left.
        const Qt::Alignment align = qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)
                                        ? Qt::AlignLeft | Qt::AlignVCenter
                                        : Qt::AlignCenter;
        return Text{text, need, align, button->rect(), std::nullopt};
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
        // Typed text is read only in the Normal echo mode. In the others, passwords among them,
        // the field counts as empty and its placeholder is taken, if it has one.
        const QString shown = edit->echoMode() == QLineEdit::Normal ? edit->text() : QString();
        const QString text = shown.isEmpty() ? edit->placeholderText() : shown;
        if (text.isEmpty())
            return std::nullopt;
        // Where the line's text is drawn, inside the frame: the frame is not its ink.
        QStyleOptionFrame frame;
        frame.initFrom(edit);
        frame.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit) : 0;
        const QRect inside = edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit) - edit->textMargins();
        // Text longer than the field scrolls inside it, so its size is held to the inner room: 300
        // wide in a field of 180 gives 180. `need` stays absent for the same reason.
        const QSize drawn = QSize(edit->fontMetrics().horizontalAdvance(text), edit->fontMetrics().height()).boundedTo(inside.size());
        return Text{text, std::nullopt, edit->alignment(), QStyle::alignedRect(edit->layoutDirection(), edit->alignment(), drawn, inside),
                    std::nullopt};
    }
    if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        if (combo->currentText().isEmpty())
            return std::nullopt;
        // The text is not measured here, so its box comes out as the whole combo box.
        return Text{combo->currentText(), std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, combo->rect(), std::nullopt};
    }
    if (const auto *block = qobject_cast<const RubyTextBlock *>(w)) {
        const QString text = block->shownTexts().join(QLatin1Char('\n'));
        if (text.isEmpty())
            return std::nullopt;
        QRectF drawn;
        // The union of all readings and base texts, gaps between them included. toAlignedRect()
        // below rounds it outwards, so no part of a glyph box is lost.
        for (const RubyTextBlock::Placement &p : block->placements())
            drawn |= p.reading | p.text;
        Text t{text, block->isElided() ? std::optional<QSize>() : block->sizeHint(), Qt::AlignCenter, drawn.toAlignedRect(),
               std::nullopt};
        return t;
    }
    // Any other widget has no text, and describeWidget then writes no "align", "covered" or
    // "squeezed" for it either.
    return std::nullopt;
}

// The first parent that cuts the widget off, across or downwards.
QJsonObject cutOf(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        // Mapped straight to each parent, so the offsets in between add up. right() is inclusive:
        // in a parent 100 wide, x 90 with width 10 ends at 99 and fits, while x 91 ends at 100 and
        // is cut.
        const QRect inParent(w->mapTo(p, QPoint(0, 0)), w->size());
        const bool across = inParent.left() < 0 || inParent.right() > p->width() - 1;
        const bool down = inParent.top() < 0 || inParent.bottom() > p->height() - 1;
        // "scrolls" tells a widget cut by a scroll area's viewport, which scrolling may bring into
        // view, from one cut by an ordinary parent.
        if (across || down)
            return {{QStringLiteral("by"), pathOf(p)}, {QStringLiteral("across"), across}, {QStringLiteral("down"), down},
                    {QStringLiteral("scrolls"), isScrollViewport(p)}};
        if (p->isWindow())
            break;
    }
    return {};
}

// The first parent whose layout got less than its least size: it lays its items
// over each other. Downwards only outside a scroll area, which grows instead.
QJsonObject squeezeOf(const QWidget *w, bool scrolled)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        // A parent without a layout gets an invalid size of -1 by -1, which is never larger than
        // what it was given.
        const QSize least = p->layout() ? p->layout()->minimumSize() : QSize();
        const bool across = least.width() > p->width();
        const bool down = least.height() > p->height() && !scrolled;
        if (across || down)
            return {{QStringLiteral("by"), pathOf(p)}, {QStringLiteral("across"), across},
                    {QStringLiteral("least"), box(QRect(QPoint(), least))}, {QStringLiteral("given"), box(p->rect())}};
        // A viewport is still checked itself, but the search ends there: layouts outside it do not
        // share out the room of the scrolled content.
        if (p->isWindow() || isScrollViewport(p))
            break;
    }
    return {};
}

bool insideScrollArea(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (isScrollViewport(p))
            return true;
    return false;
}

// Another widget lies over the centre of the widget's text: it is not what a
// person sees there.
bool covered(const QWidget *w, const QRect &localText)
{
    QWidget *window = w->window();
    const QPoint centre = w->mapTo(window, localText.center());
    // childAt() gives the topmost child at the point, or null where there is none. A child or a
    // parent of the widget does not count as covering it, only one from another branch.
    const QWidget *hit = window->childAt(centre);
    if (!hit)
        return false;
    return hit != w && !w->isAncestorOf(hit) && !hit->isAncestorOf(w);
}

// What a person presses: buttons, fields, lists, switches.
bool isControl(const QWidget *w)
{
    // A control of a class outside this list, and not derived from one in it, has to be added
    // here; otherwise describeWidget does not check it for "hiddenUnder" and lookIsControl denies
    // it.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const LabeledIconButton *>(w)
           || qobject_cast<const BarIconButton *>(w) || qobject_cast<const BareBarIcon *>(w)
           || qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w)
           || qobject_cast<const PalvoSwitch *>(w);
}

// The widget that takes a press at the centre of a control in its place, where
// that is another one: the control lies under it, out of reach. A modal's
// barrier lies over everything on purpose.
const QWidget *hiddenUnder(const QWidget *w, const QRect &visibleOnScreen)
{
    const QPoint centre = w->mapToGlobal(w->rect().center());
    if (!visibleOnScreen.contains(centre))
        return nullptr; // scrolled away: not judged here
    QWidget *window = w->window();
    const QWidget *hit = window->childAt(window->mapFromGlobal(centre));
    if (!hit || hit == w || w->isAncestorOf(hit) || hit->isAncestorOf(w))
        return nullptr;
    // The barrier or anything on it may be what was hit, so the parents are searched up to the
    // window.
    for (const QWidget *p = hit; p && p != window; p = p->parentWidget())
        if (qobject_cast<const ModalBarrier *>(p))
            return nullptr;
    return hit;
}

// Despite its name, visibleInWindow is in screen coordinates: walk translates the clipped part
// before the call, and describeVisibleWindows passes globalRect(). hiddenUnder relies on this when
// it looks for the control's centre in it.
QJsonObject describeWidget(QWidget *w, const QRect &visibleInWindow)
{
    const QRect global = globalRect(w);
    QJsonObject o{{QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                  {QStringLiteral("path"), pathOf(w)},
                  {QStringLiteral("box"), box(global)},
                  {QStringLiteral("visible"), box(visibleInWindow)},
                  {QStringLiteral("enabled"), w->isEnabled()},
                  {QStringLiteral("inScroll"), insideScrollArea(w)}};
    if (qobject_cast<QCheckBox *>(w))
        o.insert(QStringLiteral("checkBox"), true);
    if (qobject_cast<PalvoSwitch *>(w))
        o.insert(QStringLiteral("switch"), true);
    const QJsonObject cut = cutOf(w);
    if (!cut.isEmpty())
        o.insert(QStringLiteral("cut"), cut);
    // A disabled control takes no press anyway, so it is not checked.
    if (isControl(w) && w->isEnabled())
        if (const QWidget *over = hiddenUnder(w, visibleInWindow))
            o.insert(QStringLiteral("hiddenUnder"), pathOf(over));
    if (const std::optional<Text> t = textOf(w)) {
        o.insert(QStringLiteral("text"), t->text);
        if (const auto *elided = qobject_cast<const ElidedLabel *>(w))
            o.insert(QStringLiteral("fullText"), elided->fullText());
        if (t->need)
            o.insert(QStringLiteral("need"), box(QRect(QPoint(), *t->need)));
        o.insert(QStringLiteral("align"), int(t->alignment));
        // Lays the text out by its alignment, mirrored for right-to-left. A need of 120 by 20
        // centred in contents of 200 by 40 gives a box at 40,10. A need larger than the contents
        // is held to them here, while "need" keeps the full size for the comparison.
        const QSize drawn = (t->drawn ? t->drawn : t->need).value_or(t->contents.size()).boundedTo(t->contents.size());
        const QRect local = QStyle::alignedRect(w->layoutDirection(), t->alignment, drawn, t->contents);
        o.insert(QStringLiteral("textBox"), box(QRect(w->mapToGlobal(local.topLeft()), local.size())));
        o.insert(QStringLiteral("covered"), covered(w, local));
        const QJsonObject squeeze = squeezeOf(w, o.value(QStringLiteral("inScroll")).toBool());
        if (!squeeze.isEmpty())
            o.insert(QStringLiteral("squeezed"), squeeze);
        // A labelled icon button short of room draws its text whole, shrunk with it.
        for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (const auto *button = qobject_cast<const LabeledIconButton *>(p)) {
                o.insert(QStringLiteral("fitScale"), button->fitScale());
                break;
            }
    }
    return o;
}

// `clip` and `seen` are in window coordinates; only the copy handed to describeWidget is moved to
// the screen.
void walk(QWidget *w, const QRect &clip, QJsonArray &out)
{
    for (QObject *child : w->children()) {
        if (!child->isWidgetType())
            continue;
        auto *c = static_cast<QWidget *>(child);
        // A dialog or popup can be a child here and still a window of its own;
        // describeVisibleWindows describes it by itself.
        if (!c->isVisible() || c->isWindow())
            continue;
        const QRect inWindow(c->mapTo(c->window(), QPoint(0, 0)), c->size());
        // Each level narrows the clip: with a clip 100 wide, a child at x 80 with width 50 shows
        // 20, and its own children are clipped to those 20.
        const QRect seen = inWindow & clip;
        QRect global = seen;
        global.translate(c->window()->mapToGlobal(QPoint(0, 0)));
        // A widget wholly out of sight is still listed, with a "visible" box of zeros, and its
        // children are visited too.
        out.append(describeWidget(c, seen.isEmpty() ? QRect() : global));
        walk(c, seen, out);
    }
}

// Menu entries are actions, not widgets, so walk does not find them. Their geometry is in the
// menu's coordinates and is mapped to the screen here.
QJsonArray menuEntries(QMenu *menu)
{
    QJsonArray out;
    for (QAction *action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator() || action->text().isEmpty())
            continue;
        const QRect r = menu->actionGeometry(action);
        QString text = action->text();
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        out.append(QJsonObject{{QStringLiteral("class"), QStringLiteral("QAction")},
                               {QStringLiteral("path"), pathOf(menu) + QLatin1Char('/') + action->objectName()},
                               {QStringLiteral("box"), box(QRect(menu->mapToGlobal(r.topLeft()), r.size()))},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("enabled"), action->isEnabled()}});
    }
    return out;
}

} // namespace

// The function that writes "path" in the description, so its result can be compared with those
// paths directly.
QString lookPathOf(const QWidget *w) { return pathOf(w); }

bool lookIsControl(const QWidget *w) { return isControl(w); }

QJsonObject describeVisibleWindows()
{
    QJsonArray windows;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->windowType() == Qt::ToolTip)
            continue;
        QJsonArray widgets;
        // The window's own rectangle, starting at 0,0, is the first clip. The window's entry comes
        // before those of its children.
        const QRect all = top->rect();
        widgets.append(describeWidget(top, globalRect(top)));
        walk(top, all, widgets);
        if (auto *menu = qobject_cast<QMenu *>(top))
            for (const QJsonValue &entry : menuEntries(menu))
                widgets.append(entry);
        windows.append(QJsonObject{{QStringLiteral("path"), pathOf(top)},
                                   {QStringLiteral("box"), box(globalRect(top))},
                                   {QStringLiteral("popup"), top->windowType() == Qt::Popup},
                                   {QStringLiteral("modal"), top->isModal()},
                                   {QStringLiteral("widgets"), widgets}});
    }
    return {{QStringLiteral("windows"), windows}};
}
