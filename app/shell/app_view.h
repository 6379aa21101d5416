#pragma once

#include "app_state.h"

#include "core/scope/scope.h"
#include "core/widgets/modal_barrier.h"

#include <QWidget>

class ClosingOverlay;
class QLabel;
class QTimer;
class RootNavigator;

// The application view of one scope: the root navigator with the router's page,
// the kiosk Escape hatch around it, the message bar, and the closing overlay
// while a recording is saved on close. The logic lives in AppState.
class AppView : public QWidget
{
    Q_OBJECT
public:
    // env.dialogContext and env.texts are filled in here.
    explicit AppView(AppEnv env, QWidget *parent = nullptr);
    ~AppView() override;

    AppState &state() { return *m_state; }
    Scope &scope() const { return m_scope; }
    RootNavigator *navigator() const { return m_navigator; }
    ClosingOverlay *closingOverlay() const { return m_overlay; }
    QLabel *messageBar() const { return m_message; }

    void start() { m_state->start(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showMessage(const QString &text, int ms);
    // Puts the keyboard focus on the shown page unless something of it, or a
    // sheet over it, already has it: keys such as Escape work without a click.
    void takeKeyboardFocus();
    void offerViewServices(QWidget *root);

    Scope &m_scope;
    RootNavigator *m_navigator = nullptr;
    ClosingOverlay *m_overlay = nullptr;
    QLabel *m_message = nullptr;
    QTimer *m_messageTimer = nullptr;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<Clock> m_handOffTimers = std::make_unique<QtClock>();
    // The dialogs opened over the window from this view; they go before it does.
    std::unique_ptr<OverlayOwner> m_overlays = std::make_unique<OverlayOwner>();
};

// Over the whole window while the close saves a recording: takes every pointer
// event; a dark backdrop, a large white spinner, a heading and a line.
class ClosingOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit ClosingOverlay(QWidget *parent = nullptr);
    QLabel *heading() const { return m_heading; }
    QLabel *line() const { return m_line; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_heading;
    QLabel *m_line;
};
