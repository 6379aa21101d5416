#include "root_navigator.h"

#include "update_check_hook.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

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
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

RootNavigator::RootNavigator(Router &router, const PageFactories &pages, QWidget *parent)
    : QWidget(parent), m_router(router), m_pages(pages), m_layout(new QStackedLayout(this))
{
    m_layout->setStackingMode(QStackedLayout::StackAll);
    m_router.setRootNavigator(this);
    connect(&m_router, &Router::changed, this, &RootNavigator::show);
    connect(this, &RootNavigator::popped, this, [] { UpdateCheckHook::run(); });
    show(m_router.state());
}

RootNavigator::~RootNavigator() = default;

QWidget *RootNavigator::topWidget() const { return m_layout->currentWidget(); }

void RootNavigator::show(const RouterState &state)
{
    if (m_shown && m_shown->match == state.match && (state.match || m_shown->location == state.location))
        return;
    m_shown = state;
    QWidget *next = state.match ? m_pages.make(*state.match) : new RouterErrorPage(state.location);
    // The old page goes first, so it releases what it holds before the next starts.
    delete m_page.data();
    m_page = next;
    m_layout->insertWidget(0, next);
    m_layout->setCurrentIndex(m_layout->count() - 1);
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
    while (!m_pushed.empty() && !m_pushed.back())
        m_pushed.pop_back();
    if (m_pushed.empty())
        return false;
    delete m_pushed.back().data();
    m_pushed.pop_back();
    Q_EMIT popped();
    return true;
}
