// Stands in for the application library: records what the host did into the
// file named by PALVO_FAKE_LOG; PALVO_FAKE_MODE picks how the start goes.
#include "core/platform/host_context.h"
#include "shell/main.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

// The file is opened and closed for each line, so a line is on disk when the call returns and a
// test can poll the log while the program still runs. If it can't be opened, the line is dropped.
void record(const QString &line)
{
    QFile file(qEnvironmentVariable("PALVO_FAKE_LOG"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

// Minimized is tested first because a window can be minimized and maximized at once; such a window
// is logged as minimized.
QString stateName(QWidget *w)
{
    if (w->isMinimized())
        return QStringLiteral("minimized");
    if (w->isMaximized())
        return QStringLiteral("maximized");
    return QStringLiteral("normal");
}

} // namespace

bool palvoRegisterPlugin(const char *name, HostContext *)
{
    record(QStringLiteral("register ") + QString::fromUtf8(name));
    return true;
}

QWidget *palvoAppMain(HostContext *host, int argc, const char *const *argv)
{
    QJsonArray args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromUtf8(argv[i]));
    QWidget *w = host->window();
    const QRect g = w->geometry();
    // Built by concatenation: links hold percent signs that arg() would take.
    record(QStringLiteral("entry args=") + QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))
           + QStringLiteral(" link=") + host->launchLink()
           + QStringLiteral(" visible=") + QString::number(int(w->isVisible()))
           + QStringLiteral(" title=") + w->windowTitle()
           + QStringLiteral(" geometry=%1,%2,%3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
           + QStringLiteral(" winid=") + QString::number(qulonglong(host->nativeWindowHandle())));

    // Added before a mode queues its show, so the first Show is logged too.
    host->addWindowEventHandler([w](QEvent *e) {
        if (e->type() == QEvent::Show)
            record(QStringLiteral("shown"));
        else if (e->type() == QEvent::WindowStateChange)
            record(QStringLiteral("state ") + stateName(w));
        return false;
    });
    host->subscribeHandedOverLinks([](const QString &link) { record(QStringLiteral("link ") + link); });

    const QString mode = qEnvironmentVariable("PALVO_FAKE_MODE");
    // Leaves after the entry line is written, so a test can tell this failure from one before the
    // entry.
    if (mode == QLatin1String("null"))
        return nullptr;
    if (mode == QLatin1String("holdClose")) {
        // Closes its window and then, as the program does while it saves a
        // recording, keeps closing until its standard input ends.
        host->addWindowEventHandler([](QEvent *e) {
            if (e->type() != QEvent::Close)
                return false;
            record(QStringLiteral("closing"));
            auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
            QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
                char byte;
                // 0 is the end of input and -1 an error, and both end the program; bytes that do
                // arrive are dropped. The notifier is switched off first because a descriptor at
                // its end stays readable and would fire again.
                if (::read(STDIN_FILENO, &byte, 1) <= 0) {
                    input->setEnabled(false);
                    QCoreApplication::exit(0);
                }
            });
            return true;
        });
        // A zero timer runs from the event loop, so the window appears after this function has
        // returned its content widget.
        QTimer::singleShot(0, w, [w] { w->show(); w->close(); });
    } else if (mode == QLatin1String("close")) {
        QTimer::singleShot(0, w, [w] { w->show(); w->close(); });
    } else if (mode == QLatin1String("minimize")) {
        QTimer::singleShot(0, w, [w] { w->showMinimized(); });
    } else if (mode != QLatin1String("hidden")) {
        // An empty or unknown mode also ends up here; "hidden" queues nothing.
        QTimer::singleShot(0, w, [w] { w->show(); }); // the application's reveal
    }
    return new QWidget;
}
