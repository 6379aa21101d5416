// Under a real X server: the native window's size and place at two scale
// factors, and the title bar following the desktop portal's colour scheme.
#include "host_launcher.h"
#include "title_bar_theme.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// Blocks for up to 30 seconds and returns standard output only. A program that cannot start gives
// an empty string, which callers notice as missing text in their own checks.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Finds the first "name: number" in the text, so "Width: 1280" gives 1280. The name is escaped to
// match literally, with case respected, and a minus sign is accepted for positions. A missing
// field gives -1, which fails the geometry comparison.
int field(const QString &text, const QString &name)
{
    const auto m = QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(":\\s+(-?\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The desktop portal's settings interface, with one value or none.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant value; // invalid: the key is unknown

public Q_SLOTS:
    // Called over the bus, as all slots are exported. Qt fills in the trailing message parameter
    // itself; it is not one of the caller's arguments, and it is needed here to build an error
    // reply.
    QDBusVariant Read(const QString &group, const QString &key, const QDBusMessage &message)
    {
        if (!value.isValid() || group != QLatin1String("org.freedesktop.appearance")
            || key != QLatin1String("color-scheme")) {
            // Tells Qt not to send the slot's return value as the reply. The error sent next is
            // then the one answer the caller gets, and the empty value returned below goes
            // nowhere.
            message.setDelayedReply(true);
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                              QStringLiteral("no such key")));
            return {};
        }
        // The portal wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

public:
    // QDBusConnection has no default constructor, so this starts as a placeholder. The test
    // replaces it with the connection the object is registered on, before any call can reach
    // Read().
    QDBusConnection bus{QString()};
};

} // namespace

// One test launches the installed program as a separate process, takes the window id from its log
// and asks the X server for the geometry. The other stays in this process: it starts a private bus
// daemon, puts the fake portal on it and compares what TitleBarTheme reports with the property
// actually set on the window.
class TestHostX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nativeWindowIsScaled_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QRect>("native");
        QTest::newRow("96 dpi") << QStringLiteral("1") << QRect(10, 10, 1280, 720);
        // The same logical rectangle times 1.5: position 10 becomes 15, width 1280 becomes 1920
        // and height 720 becomes 1080.
        QTest::newRow("144 dpi") << QStringLiteral("1.5") << QRect(15, 15, 1920, 1080);
    }

    void nativeWindowIsScaled()
    {
        QFETCH(QString, scale);
        QFETCH(QRect, native);
        HostWorld world;
        world.install(QStringLiteral("a"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        world.launch(QStringLiteral("a"), {}, QStringLiteral("a"), QString(), env);
        QTRY_VERIFY_WITH_TIMEOUT(!world.logLines(QStringLiteral("a"), QStringLiteral("shown")).isEmpty(), 30000);
        // If no such line was logged, value(0) gives an empty string. The id is then empty too and
        // the check below fails with the line as its message.
        const QString entry = world.logLines(QStringLiteral("a"), QStringLiteral("entry ")).value(0);
        const QString id = entry.section(QStringLiteral("winid="), 1).trimmed();
        QVERIFY2(!id.isEmpty(), qPrintable(entry));
        QString info;
        // The log can run ahead of the X server, so the query is repeated until the window is
        // viewable. The assignment inside the condition keeps the last output for the geometry
        // check.
        QTRY_VERIFY_WITH_TIMEOUT((info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}))
                                     .contains(QStringLiteral("IsViewable")),
                                 30000);
        QCOMPARE(QRect(field(info, QStringLiteral("Absolute upper-left X")),
                       field(info, QStringLiteral("Absolute upper-left Y")), field(info, QStringLiteral("Width")),
                       field(info, QStringLiteral("Height"))),
                 native);
    }

    void titleBarFollowsThePortal_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("variant"); // empty: property left unset
        QTest::addColumn<bool>("portalRuns");
        QTest::newRow("prefers dark") << QVariant(uint(1)) << QStringLiteral("dark") << true;
        QTest::newRow("no preference") << QVariant(uint(0)) << QStringLiteral("light") << true;
        QTest::newRow("prefers light") << QVariant(uint(2)) << QStringLiteral("light") << true;
        // Only 0, 1 and 2 lead to a variant. Other numbers, values of another type and failed
        // reads leave the property unset and do not fall back to light.
        QTest::newRow("unknown number") << QVariant(uint(7)) << QString() << true;
        QTest::newRow("wrong type") << QVariant(QStringLiteral("dark")) << QString() << true;
        QTest::newRow("key missing") << QVariant() << QString() << true;
        // The value would mean dark, but the service is not registered in this row, so the theme
        // must settle without an answer.
        QTest::newRow("no portal") << QVariant(uint(1)) << QString() << false;
    }

    void titleBarFollowsThePortal()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, variant);
        QFETCH(bool, portalRuns);
        QProcess daemon;
        // A bus of its own keeps the desktop's real portal out of the test. Without forking, the
        // daemon stays this process's child and can be killed at the end; its address arrives as
        // one line on standard output.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 30000);
        const QString address = QString::fromLocal8Bit(daemon.readLine()).trimmed();

        FakePortal portal;
        portal.value = value;
        // connectToBus returns the existing connection when a name is already in use. The row's
        // tag makes the name unique, so no row ends up on the bus of an earlier one.
        portal.bus = QDBusConnection::connectToBus(address, QStringLiteral("portal-%1").arg(QTest::currentDataTag()));
        if (portalRuns) {
            QVERIFY(portal.bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
            QVERIFY(portal.bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                              QDBusConnection::ExportAllSlots));
        }
        // A second connection, so that the theme and the portal talk through the daemon as two
        // programs would.
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client-%1").arg(QTest::currentDataTag()));

        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TitleBarTheme theme(client, &window);
        // wait() counts only emissions that happen while it waits, so the signal has to come from
        // the event loop and not from within start().
        QSignalSpy settled(&theme, &TitleBarTheme::settled);
        theme.start();
        QVERIFY(settled.wait(30000));
        // Taking the entry out leaves the spy empty, so the later check reads the result of the
        // change and not this one.
        QCOMPARE(settled.takeFirst().at(0).toString(), variant);
        const QString id = QString::number(window.winId());
        const QString prop = run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_GTK_THEME_VARIANT")});
        if (variant.isEmpty())
            QVERIFY2(prop.contains(QStringLiteral("not found")), qPrintable(prop));
        else
            QCOMPARE(prop.trimmed(), QStringLiteral("_GTK_THEME_VARIANT(UTF8_STRING) = \"%1\"").arg(variant));

        if (portalRuns) {
            // A change while running: the portal's signal.
            QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                              QStringLiteral("org.freedesktop.portal.Settings"),
                                                              QStringLiteral("SettingChanged"));
            // Picks the value that must alter the title bar: dark gets 0 and turns light, light or
            // unset gets 1 and turns dark. Rows whose first read failed thus also show that the
            // theme still listens. The signal wraps the value once, unlike the reply of Read().
            changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                    << QVariant::fromValue(QDBusVariant(uint(variant == QLatin1String("dark") ? 0 : 1)));
            QVERIFY(portal.bus.send(changed));
            QVERIFY(settled.wait(30000));
            const QString now = variant == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
            QCOMPARE(settled.takeFirst().at(0).toString(), now);
            QCOMPARE(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_GTK_THEME_VARIANT")}).trimmed(),
                     QStringLiteral("_GTK_THEME_VARIANT(UTF8_STRING) = \"%1\"").arg(now));
        }
        // Qt keeps named connections until they are disconnected by name, so both are released
        // before their daemon is killed.
        QDBusConnection::disconnectFromBus(portal.bus.name());
        QDBusConnection::disconnectFromBus(client.name());
        daemon.kill();
        daemon.waitForFinished(10000);
    }
};

QTEST_MAIN(TestHostX11)
#include "tst_host_x11.moc"
