// How the test hook finds widgets by path and describes what they show.
#include "test_hook_widgets.h"

#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// A segment matches an object name, with * as a wildcard; ".Class" matches a type.
bool matches(const QWidget *w, const QString &segment)
{
    // Subclasses match too: .QAbstractButton also finds a QPushButton. The name is the one in the
    // meta-object, so a class without Q_OBJECT goes by its nearest base that has it.
    if (segment.startsWith(QLatin1Char('.')))
        return w->inherits(segment.mid(1).toLatin1().constData());
    if (!segment.contains(QLatin1Char('*')))
        return w->objectName() == segment;
    // The expression is anchored at both ends, so video-* matches video-12 but not my-video-12.
    // Characters such as ? and brackets act as wildcards only in a segment that also has a star;
    // otherwise the name is compared as it stands.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(segment));
    return re.match(w->objectName()).hasMatch();
}

// Searches at any depth, so a path may skip the levels between two names. Roots can lie inside one
// another and reach the same widget twice, which is why each is added only once.
QList<QWidget *> descendants(const QList<QWidget *> &roots, const QString &segment, bool visibleOnly)
{
    QList<QWidget *> out;
    for (QWidget *root : roots) {
        for (QWidget *w : root->findChildren<QWidget *>()) {
            if (matches(w, segment) && (!visibleOnly || w->isVisible()) && !out.contains(w))
                out.append(w);
        }
        // findChildren leaves out the root itself, so it is tested here; otherwise a path could
        // not start with the name of a top-level window.
        if (matches(root, segment) && (!visibleOnly || root->isVisible()) && !out.contains(root))
            out.prepend(root);
    }
    return out;
}

} // namespace

// Every widget a slash-separated path names, visible ones first.
QList<QWidget *> resolve(const QString &path)
{
    // Each segment narrows the search to what lies in or under the widgets found so far. For
    // page/save, the visible widgets named page become the roots for save. Widgets on the way must
    // be visible, while the last one may be hidden, so a test can ask about it. An empty path
    // gives all top-level widgets.
    QList<QWidget *> roots = QApplication::topLevelWidgets();
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < segments.size(); ++i) {
        const bool last = i == segments.size() - 1;
        QList<QWidget *> next = descendants(roots, segments[i], !last);
        if (last) {
            // The partition is stable, so within the visible and the hidden group the search order
            // is kept. Callers that take the first result get a visible widget whenever there is
            // one.
            std::stable_partition(next.begin(), next.end(), [](QWidget *w) { return w->isVisible(); });
        }
        roots = next;
        if (roots.isEmpty())
            break;
    }
    return roots;
}

// Needs a widget that exists, so the caller deals with an empty lookup first. The position is
// global, in Qt's device-independent pixels. A text key is present only for the kinds of widget
// handled below.
QJsonObject describe(QWidget *w)
{
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    QJsonObject o{{QStringLiteral("found"), true},
                  {QStringLiteral("visible"), w->isVisible()},
                  {QStringLiteral("enabled"), w->isEnabled()},
                  {QStringLiteral("focused"), w->hasFocus()},
                  {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                  {QStringLiteral("name"), w->objectName()},
                  {QStringLiteral("x"), topLeft.x()},
                  {QStringLiteral("y"), topLeft.y()},
                  {QStringLiteral("w"), w->width()},
                  {QStringLiteral("h"), w->height()},
                  {QStringLiteral("toolTip"), w->toolTip()},
                  {QStringLiteral("hovered"), w->underMouse()}};
    if (auto *label = qobject_cast<QLabel *>(w)) {
        o.insert(QStringLiteral("text"), label->text());
        o.insert(QStringLiteral("hasPixmap"), !label->pixmap().isNull());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        o.insert(QStringLiteral("text"), button->text());
        o.insert(QStringLiteral("checked"), button->isChecked());
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        o.insert(QStringLiteral("text"), edit->text());
    } else if (auto *block = qobject_cast<RubyTextBlock *>(w)) {
        o.insert(QStringLiteral("text"), resolveLabelText(block, block->label(), block->mode()));
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        o.insert(QStringLiteral("text"), plain->toPlainText());
        // Counts the wrapped lines of the first paragraph only, so text after the first line break
        // does not add to it.
        const QTextBlock first = plain->document()->firstBlock();
        o.insert(QStringLiteral("lines"), first.layout() ? first.layout()->lineCount() : 0);
    }
    return o;
}

// A menu entry is an action, not a widget: its place is the menu's.
std::optional<QJsonObject> describeMenuAction(const QString &path)
{
    // In file/open the part before the last slash finds the menu and the rest is the action's
    // object name, compared exactly and without wildcards. A path without a slash names no menu
    // and gives no result.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        return std::nullopt;
    const QString name = path.mid(cut + 1);
    for (QWidget *w : resolve(path.left(cut))) {
        auto *menu = qobject_cast<QMenu *>(w);
        // The place of an entry is only of use while its menu is open, so closed menus are passed
        // over, even if they hold an action of that name.
        if (!menu || !menu->isVisible())
            continue;
        for (QAction *action : menu->actions()) {
            if (action->objectName() != name)
                continue;
            const QRect r = menu->actionGeometry(action);
            // The action's rectangle is relative to the menu and is moved to global coordinates,
            // to match what describe gives for widgets.
            const QPoint topLeft = menu->mapToGlobal(r.topLeft());
            return QJsonObject{{QStringLiteral("found"), true},         {QStringLiteral("visible"), action->isVisible()},
                               {QStringLiteral("enabled"), action->isEnabled()}, {QStringLiteral("text"), action->text()},
                               {QStringLiteral("x"), topLeft.x()},       {QStringLiteral("y"), topLeft.y()},
                               {QStringLiteral("w"), r.width()},         {QStringLiteral("h"), r.height()}};
        }
    }
    return std::nullopt;
}

QWidget *mainWindow()
{
    // A window counts as soon as it holds a navigator, even while it is hidden; shownNavigator
    // below asks for a visible one.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->findChildren<RootNavigator *>().isEmpty())
            return top;
    }
    // Before any page: the window the start-up put its content into.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->findChild<QWidget *>(QStringLiteral("palvoContent")))
            return top;
    }
    return nullptr;
}

RootNavigator *shownNavigator()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (RootNavigator *navigator : top->findChildren<RootNavigator *>()) {
            if (navigator->isVisible())
                return navigator;
        }
    }
    return nullptr;
}

// The widget tree under a widget, one line each, for a failing test's report.
void outline(const QWidget *w, int depth, QString &out)
{
    // Appends to out and indents two spaces per level, so a hidden label at depth 2 gives four
    // spaces, its class, its name and the mark (hidden).
    out += QString(depth * 2, QLatin1Char(' ')) + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
        + w->objectName() + (w->isVisible() ? QString() : QStringLiteral(" (hidden)")) + QLatin1Char('\n');
    for (const QObject *child : w->children()) {
        // Children also include layouts, actions and other objects. Testing for a widget is what
        // makes the static cast valid.
        if (child->isWidgetType())
            outline(static_cast<const QWidget *>(child), depth + 1, out);
    }
}

namespace {

QJsonArray globalRect(const QRect &r)
{
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QRect globalRectOf(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Whether a widget's text fits the room it has, by its font's metrics.
bool textFits(QWidget *w)
{
    // Widgets of a kind not handled below, and those with no text to show, count as fitting.
    const QFontMetrics fm = w->fontMetrics();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return true;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        // Font metrics would measure the tags of rich text as letters, so for such a label its own
        // layout is asked instead. Automatic format is decided by Qt's guess from the text.
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich && label->wordWrap())
            return label->heightForWidth(label->width()) <= label->height();
        if (rich)
            return label->sizeHint().width() <= label->width() && label->sizeHint().height() <= label->height();
        // With wrapping the width is given and only the height can run over: three wrapped lines
        // of 16 pixels do not fit a room 40 pixels high.
        if (label->wordWrap())
            return fm.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, label->text()).height() <= room.height();
        // The huge rectangle sets no limit, so this is the natural size of the text with its own
        // line breaks.
        const QRect need = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, label->text());
        return need.width() <= room.width() && need.height() <= room.height();
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        QString text = button->text();
        // An ampersand marks the shortcut letter and takes no room on the button.
        text.remove(QLatin1Char('&'));
        return text.isEmpty() || (fm.horizontalAdvance(text) <= button->width() && fm.height() <= button->height());
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // An empty field shows its placeholder, so that is the text that has to fit.
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        return fm.horizontalAdvance(text) <= edit->width() && fm.height() <= edit->height();
    }
    if (auto *block = qobject_cast<RubyTextBlock *>(w)) {
        // A block that wraps is asked for its height at the present width; one that does not gives
        // its preferred height. The width itself is not compared.
        const int need = block->hasHeightForWidth() ? block->heightForWidth(block->width()) : block->sizeHint().height();
        return need <= block->height();
    }
    return true;
}

} // namespace

// What a dialog shows as a person sees it: its place over the main window and,
// for every shown text, field, button and other leaf inside it, its rect, the
// part of it left after the widgets around it cut it, and whether its text fits.
QJsonObject layoutOf(QWidget *root)
{
    QWidget *main = mainWindow();
    QJsonObject out{{QStringLiteral("found"), true},
                    {QStringLiteral("isWindow"), root->isWindow()},
                    {QStringLiteral("rect"), globalRect(globalRectOf(root))},
                    {QStringLiteral("window"), main ? globalRect(globalRectOf(main)) : QJsonArray()}};
    QWidget *focus = QApplication::focusWidget();
    // The focused widget's name is given only if it lies inside the root; the class is given
    // wherever the focus is, so a test can see that it went elsewhere.
    out.insert(QStringLiteral("focus"), focus && root->isAncestorOf(focus) ? focus->objectName() : QString());
    out.insert(QStringLiteral("focusClass"), focus ? QString::fromLatin1(focus->metaObject()->className()) : QString());
    bool scrolls = false;
    QJsonArray items;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (qobject_cast<QScrollBar *>(w)) {
            // A visible scroll bar, at any depth, means that something scrolls. The bar itself is
            // not listed as an item.
            scrolls = true;
            continue;
        }
        // Looks at direct children only: a widget with no visible child has nothing shown inside
        // it. Labels, buttons, fields and ruby blocks are listed even when they have visible
        // children.
        bool leaf = true;
        for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            leaf = leaf && !child->isVisible();
        const bool shows = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                           || qobject_cast<RubyTextBlock *>(w);
        if (!shows && !leaf)
            continue;
        const QRect full = globalRectOf(w);
        QRect seen = full;
        QString scrolledBy; // the nearest scroll area around it, by name
        bool inScroll = false;
        for (QWidget *a = w->parentWidget(); a; a = a->parentWidget()) {
            // Each parent up to and including the root cuts the rectangle. A label 40 pixels high
            // whose lowest 10 lie below the viewport keeps 30, so it is not whole. Stopping at the
            // root keeps the window that owns a dialog from cutting it.
            seen &= globalRectOf(a);
            if (!inScroll && qobject_cast<QAbstractScrollArea *>(a)) {
                inScroll = true;
                scrolledBy = a->objectName();
            }
            if (a == root)
                break;
        }
        const auto *label = qobject_cast<QLabel *>(w);
        const auto *button = qobject_cast<QAbstractButton *>(w);
        const auto *edit = qobject_cast<QLineEdit *>(w);
        // For a field this is the placeholder and not what was typed, although the fit is measured
        // on the typed text when there is some.
        const QString text = label ? label->text() : button ? button->text() : edit ? edit->placeholderText() : QString();
        // An empty rectangle equals its own cut version, so whole also asks for a size above zero.
        // An empty scrolledBy means no scroll area, or one without a name.
        items.append(QJsonObject{{QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                                 {QStringLiteral("name"), w->objectName()},
                                 {QStringLiteral("text"), text},
                                 {QStringLiteral("rect"), globalRect(full)},
                                 {QStringLiteral("whole"), seen == full && !full.isEmpty()},
                                 {QStringLiteral("scrolledBy"), scrolledBy},
                                 {QStringLiteral("fits"), textFits(w)}});
    }
    out.insert(QStringLiteral("items"), items);
    out.insert(QStringLiteral("scrolls"), scrolls);
    return out;
}

QString currentRoute()
{
    // An empty string means that no navigator is visible, as before the first page.
    RootNavigator *navigator = shownNavigator();
    return navigator ? navigator->router().state().location : QString();
}
