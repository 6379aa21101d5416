#pragma once

#include "router.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

class QStackedLayout;

// Makes the page widget of one route. Each feature plugs its page in here.
using PageFactory = std::function<QWidget *(const RouteMatch &match)>;

// One factory per route; a route without one shows an empty page.
class PageFactories
{
public:
    void set(Route route, PageFactory factory) { m_factories[route] = std::move(factory); }
    QWidget *make(const RouteMatch &match) const;

private:
    std::map<Route, PageFactory> m_factories;
};

// The root navigator: shows the router's page, with pages and dialogs pushed over
// it. Each pop asks for an update check; a push does not. UI thread.
class RootNavigator : public QWidget
{
    Q_OBJECT
public:
    RootNavigator(Router &router, const PageFactories &pages, QWidget *parent = nullptr);
    ~RootNavigator() override;

    QWidget *currentPage() const { return m_page; }
    // What shows on top: the last widget pushed, else the page.
    QWidget *topWidget() const;
    const Router &router() const { return m_router; }
    // Takes ownership; shows `widget` over everything below.
    void push(QWidget *widget);
    // Deletes the top pushed widget; false when nothing was pushed.
    bool pop();
    int depth() const { return int(m_pushed.size()); }

Q_SIGNALS:
    void popped();

private:
    void show(const RouterState &state);

    Router &m_router;
    const PageFactories &m_pages;
    QStackedLayout *m_layout;
    QPointer<QWidget> m_page;
    std::optional<RouterState> m_shown;
    std::vector<QPointer<QWidget>> m_pushed;
};

// The router's page for an unknown location.
class RouterErrorPage : public QWidget
{
    Q_OBJECT
public:
    explicit RouterErrorPage(const QString &location, QWidget *parent = nullptr);
};
