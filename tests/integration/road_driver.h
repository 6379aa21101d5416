#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalSocket;

// One run of the real program, with the hook socket to look into it and the X
// server's input devices (xdotool) to drive it, as a person at the screen does.
class RunningApp
{
public:
    RunningApp(const QProcessEnvironment &env, const QString &hookName, const QString &logFile);
    ~RunningApp();

    bool start(const QStringList &arguments = {});
    QProcess &process() { return m_process; }
    // Running and answering its hook; a program that once left the hook
    // unanswered counts as hung, so no later look waits again.
    bool isRunning() const { return m_process.state() == QProcess::Running && !m_hung; }

    // One request to the hook; empty when the program does not answer.
    QJsonObject ask(const QJsonObject &request);
    QJsonObject widget(const QString &path) { return ask({{QStringLiteral("cmd"), QStringLiteral("widget")}, {QStringLiteral("path"), path}}); }
    bool isShown(const QString &path) { return widget(path).value(QStringLiteral("visible")).toBool(); }
    QString text(const QString &path) { return widget(path).value(QStringLiteral("text")).toString(); }
    QString route() { return ask({{QStringLiteral("cmd"), QStringLiteral("route")}}).value(QStringLiteral("route")).toString(); }
    bool grab(const QString &file);
    void answerFileDialogWith(const QStringList &paths);

    // Real pointer and keyboard input; false when the widget is not on screen.
    bool click(const QString &path);
    bool type(const QString &text);
    bool key(const QString &keys);
    // The program's main window, or 0.
    unsigned long windowId();
    // A press and release sent by the program to itself at the widget's centre.
    bool tap(const QString &path);
    // Goes to a location as a link into the program would.
    bool go(const QString &location);

private:
    // The first time the program leaves its hook unanswered: its threads' stacks
    // into the log, so a hang can be read afterwards.
    void markHung();

    QProcess m_process;
    QString m_hookName;
    QString m_logFile;
    std::unique_ptr<QLocalSocket> m_socket;
    bool m_hung = false;
};

bool runXdotool(const QStringList &arguments);

// The environment of one run of the program: its own home under `home` (the hook's
// socket in home/run), the local service, the media registry built once, the
// interface language of the computer (LANG and LANGUAGE).
QProcessEnvironment roadEnvironment(const QString &home, const QString &serviceUrl, const QString &mediaRegistry,
                                    const QString &lang = QStringLiteral("en_US.UTF-8"),
                                    const QString &language = QStringLiteral("en"));

// An X server of the road's own, named in DISPLAY for this process and what it
// starts: on a display shared with other tests their windows would cover the
// program's picture and catch the pointer meant for it.
class PrivateDisplay
{
public:
    // size: the screen, "WIDTHxHEIGHT"; the program's window fills it.
    explicit PrivateDisplay(const QString &size = QStringLiteral("1920x1080"));
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    QString errorText() const { return m_error; }

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
};

struct xcb_connection_t;

// The test's own connection to the X server for its whole run: an X server
// resets itself when its last client leaves, and a program starting during the
// reset cannot connect.
class DisplayConnection
{
public:
    DisplayConnection();
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection &) = delete;
    DisplayConnection &operator=(const DisplayConnection &) = delete;

    bool isOpen() const;
    // What a window manager's close button sends to a window.
    bool sendCloseRequest(unsigned long window);

private:
    xcb_connection_t *m_connection;
};
