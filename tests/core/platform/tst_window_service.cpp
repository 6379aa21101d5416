// The window system's close reaches the application whatever dialog is open over
// the window: a modal dialog makes Qt drop it, so the service picks it up itself.
#include "core/platform/window_service.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atomNamed(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// What a window manager sends when its close button is pressed, from a
// connection of its own as a window manager's is.
bool sendCloseRequest(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atomNamed(c, "WM_PROTOCOLS");
    event.data.data32[0] = atomNamed(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    const bool sent = xcb_flush(c) > 0;
    xcb_disconnect(c);
    return sent;
}

} // namespace

class TstWindowService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aCloseReachesTheApplicationOverAnyDialog_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("none") << "none";
        QTest::newRow("modal dialog") << "dialog";
        QTest::newRow("message box") << "box";
        QTest::newRow("dialog over a dialog") << "two";
    }
    void aCloseReachesTheApplicationOverAnyDialog()
    {
        QFETCH(QString, dialog);
        QWidget window;
        window.resize(640, 480);
        QtWindowService service(&window);
        service.setPreventClose(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QList<QPointer<QDialog>> open;
        const auto openDialog = [&open](QWidget *parent) {
            auto *d = new QDialog(parent);
            d->setAttribute(Qt::WA_DeleteOnClose);
            d->resize(200, 100);
            d->open();
            open << d;
            return d;
        };
        if (dialog == QLatin1String("dialog")) {
            openDialog(&window);
        } else if (dialog == QLatin1String("two")) {
            openDialog(openDialog(&window));
        } else if (dialog == QLatin1String("box")) {
            auto *box = new QMessageBox(QMessageBox::NoIcon, "Delete it?", "Sure?", QMessageBox::NoButton, &window);
            box->addButton("Cancel", QMessageBox::RejectRole);
            box->addButton("Delete", QMessageBox::AcceptRole);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            open << box;
        }
        for (const QPointer<QDialog> &d : std::as_const(open))
            QVERIFY(QTest::qWaitForWindowExposed(d));
        QCOMPARE(QApplication::activeModalWidget() != nullptr, !open.isEmpty());

        QSignalSpy closes(&service, &WindowService::closeRequested);
        QVERIFY(sendCloseRequest(window.winId()));
        QVERIFY(closes.wait(10000));
        QCOMPARE(closes.size(), 1);
        // The dialogs went as their own Escape would take them; the window is the
        // application's to end.
        for (const QPointer<QDialog> &d : std::as_const(open))
            QTRY_VERIFY(!d || !d->isVisible());
        QVERIFY(window.isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TstWindowService)
#include "tst_window_service.moc"
