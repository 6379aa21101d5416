#pragma once

#include "core/platform/file_selector.h"
#include "core/time/clock.h"
#include "core/time/stall_monitor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <future>
#include <memory>
#include <optional>

class AppView;
class PlayerController;
class QLocalServer;
class QLocalSocket;
class RootNavigator;
class SyncActivityHolder;

// A file dialog that answers with the files a test named beforehand (cancel when none).
class ScriptedFileSelector : public FileSelector
{
public:
    void setNextFiles(const QStringList &paths) { m_next = paths; }
    void openFiles(const OpenOptions &options, std::function<void(QStringList)> done) override;
    void getDirectory(const QString &title, std::function<void(QString)> done) override;
    void getSavePath(const QString &title, const QString &suggestedName,
                     std::function<void(QString)> done) override;

private:
    QStringList m_next;
};

// The texts the player paints over its picture (a note's caption, the A-B
// guide's badge) as entries of the look's window they lie in: what they draw,
// where, the room it needs, and the controls under them or the widgets over them.
void addPaintedTexts(QJsonObject &look);

// Lets an end-to-end test look into the running program: the route shown, where a
// widget is and what it shows, a picture of the screen; and answer the file dialog.
// Lives in a library of its own that only the test build of the program
// (palvo-hooked) loads, and only when PALVO_TEST_HOOK names a local socket; one
// JSON object a line each way. Moments it notes (a page first painted, a tap, a first video frame)
// are read on the system's monotonic clock, which the caller's process shares.
class TestHook : public QObject
{
    Q_OBJECT
public:
    // Starts the hook when the environment asks for it and puts the scripted file
    // dialog in the platform's place; does nothing otherwise.
    static void startFromEnvironment();

    QJsonObject answer(const QJsonObject &request);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TestHook(const QString &socketName, ScriptedFileSelector *files);
    void serve(QLocalSocket *socket);
    // The rows of a select on the open account database, answered once read.
    void answerSql(QLocalSocket *socket, const QJsonObject &request);
    // An edit of the shown account through the program's services, answered once written.
    void answerEdit(QLocalSocket *socket, const QJsonObject &request);
    // The shown account's user and device at the service.
    QJsonObject session();
    // Input a person gives one widget: a tap (press, then release in a later
    // turn of the event loop), text typed into it, one key.
    QJsonObject press(const QString &path);
    QJsonObject typeInto(const QString &path, const QString &text);
    QJsonObject keyInto(const QString &path, const QString &key);
    // A control of the shown player: pause, seek {ms}, markA, markB.
    QJsonObject playerDo(const QJsonObject &request);
    // `engine` also asks the media engine its rate: a read that waits while it is busy.
    QJsonObject player(bool resetTrace, bool engine);
    QJsonObject queue();
    QJsonObject input(const QString &path) const;
    QJsonObject marks() const;
    // The router's page stack, bottom first, and the pops of the root navigator.
    QJsonObject stack();
    QJsonObject voice();
    QJsonObject stalls(bool reset);
    QJsonObject tap(const QString &path);
    // A long job on the open account database, as a large merge is: it writes
    // `test_hold` in its transaction and commits only once released.
    QJsonObject holdDatabase();
    QJsonObject releaseDatabase();
    void notePaint(QWidget *widget);
    void noteVideoView(QObject *view);
    // Each account's application view, as it is put in place: its sync engine's
    // ticks are counted from the start of its sync on, for the "sync" command.
    void noteAppView(AppView *view);
    void watchSyncTicks(SyncActivityHolder &activity);

    QLocalServer *m_server;
    ScriptedFileSelector *m_files;
    // Every position the shown player reported since the last reset, so a test
    // sees a jump that happens between two of its looks.
    QPointer<QObject> m_traced;
    QList<qint64> m_trace;
    // The shown player's moments in order: "p<position>", "c<countdown>" ("c-" when it
    // ends) and "s<guide stage>", so a test sees what showed between two of its looks.
    QJsonArray m_events;
    QPointer<QObject> m_tracedGuide;
    // Where the last mouse press and release went, so a test knows whether its click
    // reached the control or was lost while the control was rebuilt under it.
    qint64 m_releases = 0;
    std::optional<quint64> m_pressStamp, m_releaseStamp;
    QPointer<QWidget> m_pressedOn, m_releasedOn;
    qint64 m_releaseUs = 0;
    // When each route's page was first painted, and the first frame of each video
    // view with the last tap before it.
    QPointer<RootNavigator> m_navigator;
    QJsonObject m_firstPaintUs;
    QList<QPointer<QObject>> m_videoViews;
    QJsonArray m_firstFrames;
    qint64 m_framesShown = 0; // by every video view, counted from the start
    QJsonArray m_tapFrames;   // the first frame after each tap
    qint64 m_framedReleaseUs = 0;
    // When the queue's row of the video a Next asked through the hook went to
    // the screen highlighted, with when it was asked.
    struct NextAsked
    {
        QPointer<PlayerController> controller;
        std::optional<qint64> from;
        qint64 askedUs = 0;
    };
    std::optional<NextAsked> m_nextAsked;
    QJsonArray m_nextShown;
    void noteNextAsked(PlayerController &controller);
    void noteNextShown(QWidget *painted);
    QPointer<RootNavigator> m_counted;
    qint64 m_pops = 0;
    // The voice state as the open voice help shows it, and how many times it
    // changed since the hook first looked (one per chunk of sound).
    QPointer<QObject> m_voiceWatched;
    qint64 m_voiceChanges = 0;
    // Sync ticks ended, over every account's engine of this run.
    QList<QPointer<AppView>> m_appViews;
    QPointer<SyncActivityHolder> m_syncWatched;
    qint64 m_syncTicks = 0;
    quint64 m_tapStamp = 1'000'000'000'000; // far from the window system's stamps
    bool m_syncBusy = false;
    std::unique_ptr<QtClock> m_stallClock;
    std::unique_ptr<StallMonitor> m_stalls;
    std::shared_ptr<std::promise<void>> m_hold;
};
