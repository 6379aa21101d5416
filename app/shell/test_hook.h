#pragma once

#include "core/platform/file_selector.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLocalServer;
class QLocalSocket;
class RootNavigator;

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

// Lets an end-to-end test look into the running program: the route shown, where a
// widget is and what it shows, a picture of the screen; and answer the file dialog.
// Only started when PALVO_TEST_HOOK names a local socket; one JSON object a line
// each way. Moments it notes (a page first painted, a tap, a first video frame)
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
    QJsonObject player(bool resetTrace);
    QJsonObject input(const QString &path) const;
    QJsonObject marks() const;
    QJsonObject tap(const QString &path);
    void notePaint(QWidget *widget);
    void noteVideoView(QObject *view);

    QLocalServer *m_server;
    ScriptedFileSelector *m_files;
    // Every position the shown player reported since the last reset, so a test
    // sees a jump that happens between two of its looks.
    QPointer<QObject> m_traced;
    QList<qint64> m_trace;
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
};
