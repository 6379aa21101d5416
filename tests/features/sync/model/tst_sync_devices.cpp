// Two devices of one account, each a sync_device process with its own HOME and
// XDG folders, against one local service: records only (files are the
// transfers' part).

#include "service_fixture.h"
#include "sync_device_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QJsonObject edit(const QString &op, QJsonObject fields = {})
{
    fields.insert("cmd", "edit");
    fields.insert("op", op);
    return fields;
}

const QJsonObject kTick{{"cmd", "tick"}};

} // namespace

class TestSyncDevices : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<QTemporaryDir> homes;
    std::unique_ptr<SyncDeviceProcess> a;
    std::unique_ptr<SyncDeviceProcess> b;

    std::unique_ptr<SyncDeviceProcess> device(const QString &name)
    {
        auto d = std::make_unique<SyncDeviceProcess>(service->baseUrl().toString(), homes->filePath(name),
                                                     "stable-" + name);
        if (!d->start())
            qFatal("sync_device did not start");
        return d;
    }

private Q_SLOTS:
    // A registers the account by e-mail, B signs in to it; both run their first tick.
    void init()
    {
        service = std::make_unique<ServiceFixture>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorText()));
        homes = std::make_unique<QTemporaryDir>();
        a = device("a");
        b = device("b");
        const QJsonObject account{{"email", "family@example.com"}, {"password", "correct horse 42"}};
        QJsonObject reg = account, login = account;
        reg.insert("cmd", "register");
        login.insert("cmd", "login");
        const QJsonObject onA = a->call(reg);
        QVERIFY2(onA.value("ok").toBool(), qPrintable(onA.value("error").toString()));
        const QJsonObject onB = b->call(login);
        QVERIFY2(onB.value("ok").toBool(), qPrintable(onB.value("error").toString()));
        QCOMPARE(onB.value("userUid"), onA.value("userUid"));
        QVERIFY(onB.value("deviceUid") != onA.value("deviceUid"));
        QVERIFY(a->ok({{"cmd", "start"}}));
        QVERIFY(b->ok({{"cmd", "start"}}));
    }
    void cleanup()
    {
        a.reset();
        b.reset();
        service.reset();
        homes.reset();
    }

    // The row travels; the file does not.
    void videoAddedOnAIsARowOnB()
    {
        QVERIFY(a->ok(edit("addVideo", {{"title", "Salsa basics"}})));
        QVERIFY(a->ok(kTick));
        const QString cloud = a->sql("SELECT cloud_video_id FROM videos WHERE title = 'Salsa basics'");
        QVERIFY(!cloud.isEmpty() && cloud != "NULL");
        QCOMPARE(b->sql("SELECT COUNT(*) FROM videos"), QString("0"));
        QVERIFY(b->ok(kTick));
        QCOMPARE(b->sql("SELECT title || ',' || kind || ',' || COALESCE(file_path, 'no file') FROM videos "
                        "WHERE cloud_video_id = '" + cloud + "'"),
                 QString("Salsa basics,local,no file"));
    }
};

QTEST_GUILESS_MAIN(TestSyncDevices)
#include "tst_sync_devices.moc"
