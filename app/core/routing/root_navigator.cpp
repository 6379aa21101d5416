/*
 * Turns the router's stack of locations into live page widgets and lays pushed widgets over them.
 * Each router change leads through follow to syncPages, which keeps the pages both stacks share
 * from the bottom up, deletes the rest and builds what is new. Pushed widgets live in a separate
 * list that the router does not know about. Router pops, pushed-widget pops and closing dialogs
 * all meet in the popped signal, which runs the update check.
 */
#include "root_navigator.h"

#include "update_check_hook.h"

#include "core/widgets/modal_barrier.h"

#include <QApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

// Never returns null: a missing factory, an empty one and one that returns null all give a blank
// widget, so callers can add the result to a layout unchecked.
QWidget *PageFactories::make(const RouteMatch &match) const
{
    const auto it = m_factories.find(match.route);
    if (it == m_factories.end() || !it->second)
        return new QWidget;
    QWidget *page = it->second(match);
    return page ? page : new QWidget;
}

RouterErrorPage::RouterErrorPage(const QString &location, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("routerErrorPage"));
    auto *label = new QLabel(QStringLiteral("Page not found: %1").arg(location), this);
    // The location is shown literally, even if it contains markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

RootNavigator::RootNavigator(Router &router, const PageFactories &pages, QWidget *parent)
    : QWidget(parent), m_router(router), m_pages(pages), m_layout(new QStackedLayout(this))
{
    // Keeps the pages visible beneath a pushed widget. The inner page layout stays in its default
    // mode, which shows one page at a time.
    m_layout->setStackingMode(QStackedLayout::StackAll);
    auto *pageHolder = new QWidget(this);
    pageHolder->setObjectName(QStringLiteral("pageStack"));
    m_pageLayout = new QStackedLayout(pageHolder);
    m_layout->addWidget(pageHolder);
    m_router.setRootNavigator(this);
    connect(&m_router, &Router::changed, this, &RootNavigator::follow);
    connect(&m_router, &Router::popped, this, &RootNavigator::popped);
    connect(this, &RootNavigator::popped, this, [] { UpdateCheckHook::run(); });
    // Dialogs and menus are windows of their own, so their hide events are seen only by a filter
    // on the whole application.
    qApp->installEventFilter(this);
    // The router already has a page before this connects, so the first one is built here.
    follow();
}

RootNavigator::~RootNavigator()
{
    qApp->removeEventFilter(this);
}

QWidget *RootNavigator::currentPage() const
{
    return m_entries.empty() ? nullptr : m_entries.back().page.data();
}

QWidget *RootNavigator::topWidget() const
{
    // An entry turns null when its widget was deleted elsewhere; those are passed over.
    for (auto it = m_pushed.rbegin(); it != m_pushed.rend(); ++it) {
        if (*it)
            return *it;
    }
    return currentPage();
}

namespace {
// The same page: the same route and parameters, or the error page of one location.
bool samePage(const RouterState &a, const RouterState &b)
{
    // Two unmatched states have equal, empty matches, so their locations must decide.
    return a.match == b.match && (a.match || a.location == b.location);
}
} // namespace

QWidget *RootNavigator::make(const RouterState &state) const
{
    return state.match ? m_pages.make(*state.match) : new RouterErrorPage(state.location);
}

void RootNavigator::follow()
{
    // A page that navigates while it is built is shown after this round.
    if (m_showing) {
        m_showAgain = true;
        return;
    }
    m_showing = true;
    do {
        m_showAgain = false;
        syncPages();
    } while (m_showAgain);
    m_showing = false;
}

void RootNavigator::syncPages()
{
    // A copy, because building or deleting a page may navigate and change the router's own stack.
    const std::vector<RouterState> stack = m_router.stack();
    size_t kept = 0;
    // Going from library, player 1 to library, player 2 keeps one page and rebuilds one. A page
    // deleted elsewhere also ends the kept run.
    while (kept < m_entries.size() && kept < stack.size() && m_entries[kept].page
           && samePage(m_entries[kept].state, stack[kept]))
        ++kept;
    // The pages that leave go first, the top one first, so each releases what it
    // holds before the next page starts.
    while (m_entries.size() > kept) {
        delete m_entries.back().page.data();
        m_entries.pop_back();
    }
    // Stops early once a page has navigated, since the rest of this copy is out of date; follow
    // then runs another round.
    for (size_t i = kept; i < stack.size() && !m_showAgain; ++i) {
        QWidget *page = make(stack[i]);
        m_pageLayout->addWidget(page);
        m_entries.push_back(Entry{stack[i], page});
    }
    // A kept page may have been reached by a different location, so its stored state is renewed.
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].state = stack[i];
    if (m_showAgain)
        return;
    if (QWidget *top = currentPage())
        m_pageLayout->setCurrentWidget(top);
}

bool RootNavigator::eventFilter(QObject *watched, QEvent *event)
{
    // A dialog, sheet or menu of this window that closes is a pop of a route
    // shown over the pages.
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        const Qt::WindowType type = w->windowType();
        const bool overWindow = w->isWindow() && (type == Qt::Dialog || type == Qt::Sheet || type == Qt::Popup);
        // The parent must belong to this very window, so a menu opened from inside a dialog is not
        // counted.
        if ((overWindow || qobject_cast<ModalBarrier *>(w)) && w != window() && w->parentWidget()
            && w->parentWidget()->window() == window())
            Q_EMIT popped();
    }
    return QWidget::eventFilter(watched, event);
}

void RootNavigator::push(QWidget *widget)
{
    m_pushed.emplace_back(widget);
    m_layout->addWidget(widget);
    m_layout->setCurrentWidget(widget);
    widget->raise();
}

bool RootNavigator::pop()
{
    // Widgets already deleted elsewhere are dropped silently and do not count as a pop.
    while (!m_pushed.empty() && !m_pushed.back())
        m_pushed.pop_back();
    if (m_pushed.empty())
        return false;
    delete m_pushed.back().data();
    m_pushed.pop_back();
    Q_EMIT popped();
    return true;
}
