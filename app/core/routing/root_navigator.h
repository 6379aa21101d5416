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

// The root navigator: shows the router's page stack (the top page visible, the
// ones beneath kept as they were), with widgets pushed over it. Every pop asks
// for an update check: a page's back, a pushed widget's pop, and the close of a
// dialog, sheet or menu of its window; a push does not. UI thread.
class RootNavigator : public QWidget
{
    Q_OBJECT
public:
    RootNavigator(Router &router, const PageFactories &pages, QWidget *parent = nullptr);
    ~RootNavigator() override;

    // The page of the router's top location.
    QWidget *currentPage() const;
    // What shows on top: the last widget pushed, else the page.
    QWidget *topWidget() const;
    const Router &router() const { return m_router; }
    // Takes ownership; shows `widget` over everything below.
    void push(QWidget *widget);
    // Deletes the top pushed widget; false when nothing was pushed.
    bool pop();
    int depth() const { return int(m_pushed.size()); }
    // The pages alive for the router's stack, bottom first.
    int pageCount() const { return int(m_entries.size()); }

Q_SIGNALS:
    void popped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        RouterState state;
        QPointer<QWidget> page;
    };
    void follow();
    void syncPages();
    QWidget *make(const RouterState &state) const;

    Router &m_router;
    const PageFactories &m_pages;
    QStackedLayout *m_layout;
    QStackedLayout *m_pageLayout;
    std::vector<Entry> m_entries;
    std::vector<QPointer<QWidget>> m_pushed;
    bool m_showing = false;
    bool m_showAgain = false;
};

// The router's page for an unknown location.
class RouterErrorPage : public QWidget
{
    Q_OBJECT
public:
    explicit RouterErrorPage(const QString &location, QWidget *parent = nullptr);
};
