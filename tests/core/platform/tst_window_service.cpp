// The window system's close reaches the application whatever dialog is open over
// the window: a modal dialog makes Qt drop it, so the service picks it up itself.
#include "core/platform/window_service.h"

#include "road_driver.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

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

        // What a window manager sends when its close button is pressed, from a
        // connection of its own as a window manager's is.
        DisplayConnection manager;
        QSignalSpy closes(&service, &WindowService::closeRequested);
        QVERIFY(manager.sendCloseRequest(window.winId()));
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
