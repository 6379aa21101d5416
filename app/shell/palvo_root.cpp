#include "palvo_root.h"

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"
#include "features/startup/view/progress_spinner.h"

#include <QStackedLayout>
#include <QVBoxLayout>

PalvoRoot::PalvoRoot(MakeView makeView, Configure configure, std::unique_ptr<Clock> timers, QWidget *parent)
    : QWidget(parent), m_makeView(std::move(makeView)), m_configure(std::move(configure)),
      m_timers(timers ? std::move(timers) : std::make_unique<QtClock>()), m_stack(new QStackedLayout(this)),
      m_spinner(new QWidget(this))
{
    setObjectName(QStringLiteral("palvoRoot"));
    m_spinner->setObjectName(QStringLiteral("switchSpinner"));
    auto *centre = new QVBoxLayout(m_spinner);
    centre->addWidget(new ProgressSpinner(40), 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinner);

    QPointer<PalvoRoot> self(this);
    PalvoAccountSwitch::setHandler(this, [self]() -> QFuture<void> {
        if (!self)
            return QtFuture::makeReadyFuture();
        return self->rebuild().future;
    });
    build();
}

PalvoRoot::~PalvoRoot()
{
    PalvoAccountSwitch::clearHandler(this);
    dispose();
}

void PalvoRoot::build()
{
    ++m_key;
    m_scope = std::make_unique<Scope>();
    if (m_configure)
        m_configure(*m_scope);
    m_view = m_makeView(*m_scope);
    m_stack->addWidget(m_view);
    m_stack->setCurrentWidget(m_view);
    Q_EMIT scopeBuilt(m_key);
}

QFuture<void> PalvoRoot::dispose()
{
    // The view reads the scope's services, so it goes first; the scope then
    // destroys its services newest first, the database last among them. Their
    // final writes are queued before its close, and none of it waits here.
    AppDatabase *db = m_scope ? m_scope->peek(appDatabaseProvider) : nullptr;
    const QFuture<void> closed = db ? db->whenClosed() : QtFuture::makeReadyFuture();
    delete m_view.data();
    m_scope.reset();
    return closed;
}

Task PalvoRoot::rebuild()
{
    if (!m_switching)
        m_switch = switchScope().future;
    return Task{m_switch};
}

void PalvoRoot::endAfterSwitch(std::function<void()> end)
{
    if (!m_switching)
        return end();
    m_end = std::move(end);
}

Task PalvoRoot::switchScope()
{
    QPointer<PalvoRoot> self(this);
    m_switching = true;
    m_stack->setCurrentWidget(m_spinner);
    // The next turn of the event loop: the request may come from a service of the
    // old scope, whose call must return before that scope goes.
    co_await Delay{*m_timers, 0};
    if (!self)
        co_return;
    // The spinner stays until the old file closed: the new scope may open the same file.
    try {
        co_await dispose();
    } catch (...) {
        // The switch goes on: the new scope opens its own file.
        palvoLog("AccountSwitch", QStringLiteral("closing the old scope failed: ") + errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    if (m_end) {
        std::exchange(m_end, {})();
        co_return;
    }
    m_switching = false;
    build();
}
