#pragma once

#include "core/platform/file_selector.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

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
// each way.
class TestHook : public QObject
{
    Q_OBJECT
public:
    // Starts the hook when the environment asks for it and puts the scripted file
    // dialog in the platform's place; does nothing otherwise.
    static void startFromEnvironment();

    QJsonObject answer(const QJsonObject &request);

private:
    TestHook(const QString &socketName, ScriptedFileSelector *files);
    void serve(QLocalSocket *socket);
    QJsonObject player(bool resetTrace);

    QLocalServer *m_server;
    ScriptedFileSelector *m_files;
    // Every position the shown player reported since the last reset, so a test
    // sees a jump that happens between two of its looks.
    QPointer<QObject> m_traced;
    QList<qint64> m_trace;
};
