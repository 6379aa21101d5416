/*
 * Hosts the page navigator of one scope and lays a message bar and a closing overlay over it. The
 * constructor adds the view's dialog parent and texts to the environment, hands that to an
 * AppState, and listens to it for messages, the reveal and the start of closing. An
 * application-wide event filter offers Escape to kiosk mode before a page sees it. Keyboard focus
 * moves to the current page after a reveal, a route change, a pop or an activation, unless
 * something in front holds it.
 */
#include "app_view.h"

#include "page_table.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/label_modes.h"
#include "shell/routes/settings_route.h"
#include "features/settings/settings_providers.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"
#include "features/startup/view/progress_spinner.h"
#include "features/update/update_services.h"
#include "features/web_import/view/web_import_dialog.h"
#include "seams.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kDefaultMessageMs = 4000;
}

AppView::AppView(AppEnv env, QWidget *parent) : QWidget(parent), m_scope(env.scope)
{
    Scope &scope = env.scope;
    m_overlays->claim(this);
    // Has to come before the navigator is built and before l10n(this) at the end, since the
    // services they look up are installed on this widget here.
    offerViewServices(this);
    m_navigator = new RootNavigator(scope.get(routerProvider), scope.get(pageFactoriesProvider), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    // Not part of the layout: showMessage() places it over the navigator by hand.
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("messageBar"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setStyleSheet(QStringLiteral("background: #323232; color: white; padding: 12px; border-radius: 8px;"));
    m_message->hide();
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    connect(m_messageTimer, &QTimer::timeout, m_message, &QWidget::hide);

    QPointer<AppView> self(this);
    Router *router = &scope.get(routerProvider);
    // These callbacks may be asked after the view is gone and then answer null. They have to be
    // set before env is moved into the AppState below.
    env.dialogContext = [self, router]() -> QWidget * { return self ? router->rootNavigator() : nullptr; };
    env.texts = [self]() -> const AppLocalizations * { return self ? &l10n(self) : nullptr; };
    CameraSeam *camera = &scope.get(cameraSeamProvider);
    scope.get(updateServicesProvider)
        .startListening([self, router]() -> QWidget * { return self ? router->rootNavigator() : nullptr; },
                        stopRecordingFirst([camera] { return camera->isRecording(); },
                                           [camera] { return camera->stopRecording(); }, m_handOffTimers.get()),
                        &openImportDialogCount);
    m_state = std::make_unique<AppState>(std::move(env));
    connect(m_state.get(), &AppState::messageRequested, this, &AppView::showMessage);
    connect(m_state.get(), &AppState::revealed, this, &AppView::takeKeyboardFocus);
    // Queued: the navigator swaps the page on the same signal, and a page may set
    // its own focus once it is in place.
    connect(router, &Router::changed, this, &AppView::takeKeyboardFocus, Qt::QueuedConnection);
    connect(m_navigator, &RootNavigator::popped, this, &AppView::takeKeyboardFocus, Qt::QueuedConnection);
    // The overlay is created once and then stays, since the process is about to end; a signal with
    // false is ignored.
    connect(m_state.get(), &AppState::closingChanged, this, [this](bool closing) {
        if (!closing || m_overlay)
            return;
        m_overlay = new ClosingOverlay(this);
        m_overlay->setGeometry(rect());
        m_overlay->show();
        m_overlay->raise();
    });
    // Installed once m_state exists, because eventFilter() uses it and is called for events of the
    // whole application.
    qApp->installEventFilter(this);
    m_state->syncWindowTitle(&l10n(this));
}

AppView::~AppView()
{
    // Removed first, so that no event reaches the filter while the members are being torn down.
    qApp->removeEventFilter(this);
    // Its dialogs answer while the view and its scope's services are whole.
    m_overlays.reset();
}

bool AppView::eventFilter(QObject *watched, QEvent *event)
{
    // The kiosk hatch: Escape anywhere in this view, before the page sees it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        auto *target = qobject_cast<QWidget *>(watched);
        // isAncestorOf() is false for a widget in another window, so Escape in a separate dialog
        // still reaches that dialog.
        if (target && (target == this || isAncestorOf(target)) && m_state->handleEscape())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AppView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        m_state->syncWindowTitle(&l10n(this));
    // ActivationChange also arrives when the window loses activation, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        takeKeyboardFocus();
    QWidget::changeEvent(event);
}

void AppView::resizeEvent(QResizeEvent *event)
{
    if (m_overlay)
        m_overlay->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void AppView::offerViewServices(QWidget *root)
{
    installLocalizations(root, &m_scope.get(appLocaleProvider));
    installLabelModes(root, &m_scope.get(rubyModeProvider), &m_scope.get(isAdultModeProvider));
    installSettingsAnimations(root, m_scope);
}

void AppView::showEvent(QShowEvent *event)
{
    // Dialogs and sheets take the window as their parent; inside the host's window
    // this view is not the window, so the window offers the same services.
    if (window() != this) {
        // Done on show because window() can still be this view in the constructor and change once
        // a parent is set.
        offerViewServices(window());
        m_overlays->claim(window());
    }
    QWidget::showEvent(event);
}

// Gives the keys to the page on top, or to the navigator when there is none. Focus is taken over
// from the window itself, from this view or from a widget of another page, but not from inside the
// current page, nor while a modal widget or popup is open.
void AppView::takeKeyboardFocus()
{
    if (!isVisible())
        return;
    QWidget *page = m_navigator->topWidget() ? m_navigator->topWidget() : m_navigator;
    QWidget *current = QApplication::focusWidget();
    if (current && current->window() == window()) {
        if (current == page || page->isAncestorOf(current))
            return;
        // A sheet or dialog laid over the window keeps the keys it took.
        if (current != window() && current != this && !isAncestorOf(current))
            return;
    }
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    // The field a page focused for itself keeps it.
    QWidget *target = page->focusWidget() ? page->focusWidget() : page;
    target->setFocus(Qt::OtherFocusReason);
}

void AppView::showMessage(const QString &text, int ms)
{
    m_message->setText(text);
    m_message->adjustSize();
    const QSize s = m_message->sizeHint();
    // Centred, 24 px above the bottom: in a 1280 x 800 view a 300 x 40 bar goes to x = 490, y =
    // 736.
    m_message->setGeometry((width() - s.width()) / 2, height() - s.height() - 24, s.width(), s.height());
    m_message->show();
    m_message->raise();
    // Starting a running timer restarts it, so a message that replaces another gets its full time.
    m_messageTimer->start(ms > 0 ? ms : kDefaultMessageMs);
}

ClosingOverlay::ClosingOverlay(QWidget *parent)
    : QWidget(parent), m_heading(new QLabel(this)), m_line(new QLabel(this))
{
    setObjectName(QStringLiteral("closingOverlay"));
    // Mouse events the overlay does not handle stop here instead of going on to its parent view.
    setAttribute(Qt::WA_NoMousePropagation);
    for (QLabel *l : {m_heading, m_line}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
    }
    m_heading->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: bold;"));
    m_line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200); font-size: 15px;"));
    auto *column = new QVBoxLayout(this);
    // This stretch and the equal one at the end keep the spinner and texts in the vertical middle.
    column->addStretch(1);
    column->addWidget(new ProgressSpinner(56, Qt::white, this), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(m_heading);
    column->addWidget(m_line);
    column->addStretch(1);
    retranslate();
}

void ClosingOverlay::retranslate()
{
    const AppLocalizations &l = l10n(this);
    m_heading->setText(l.mx3());
    m_line->setText(l.mx2());
}

void ClosingOverlay::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ClosingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // int(0.9 * 255) is 229, so the page behind stays faintly visible.
    p.fillRect(rect(), QColor(0, 0, 0, int(0.9 * 255)));
}
