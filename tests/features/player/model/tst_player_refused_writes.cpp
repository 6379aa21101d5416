// A change the family makes in the player that cannot be stored: the page is
// told once, and the player shows the stored value again.
#include "../player_fakes.h"

#include "test_clips.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// One change as a pair: make applies it to the controller, and shown reads the affected field as
// text, so fields of different types fit one string column.
struct Change
{
    std::function<void(PlayerController &)> make;
    std::function<QString(const PlayerState &)> shown;
};

} // namespace

// Lets a Change travel through the test data table, which keeps its values as QVariant. The macro
// has to stand outside the namespace.
Q_DECLARE_METATYPE(Change)

class TestPlayerRefusedWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { previousHandler = qInstallMessageHandler(captureLog); }
    void init() { logLines.clear(); }

    void aRefusedChangeShowsTheStoredValueAgain_data()
    {
        QTest::addColumn<bool>("rowWrite"); // else a setting
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("stored");
        // An end that is not set reads as -1, so a cleared range gives "-1--1" and cannot be
        // mistaken for the stored "1000-3000".
        const auto range = [](const PlayerState &s) {
            return QStringLiteral("%1-%2").arg(s.abRange.a.value_or(-1)).arg(s.abRange.b.value_or(-1));
        };
        QTest::newRow("A-B cleared") << true << Change{[](PlayerController &c) { c.clearAb(); }, range} << "1000-3000";
        QTest::newRow("A moved") << true << Change{[](PlayerController &c) { c.markAbStart(); }, range} << "1000-3000";
        // The test stores nothing for mirror, rotation and tempo, so "0", "0" and "120" are what
        // the player shows when no other value was saved.
        QTest::newRow("mirror") << true
                                << Change{[](PlayerController &c) { c.toggleMirror(); },
                                          [](const PlayerState &s) { return QString::number(s.mirrored); }}
                                << "0";
        QTest::newRow("rotation") << true
                                  << Change{[](PlayerController &c) { c.rotateQuarter(); },
                                            [](const PlayerState &s) { return QString::number(s.rotation); }}
                                  << "0";
        QTest::newRow("metronome tempo") << true
                                         << Change{[](PlayerController &c) { c.setMetronomeBpm(90); },
                                                   [](const PlayerState &s) { return QString::number(s.metronomeBpm); }}
                                         << "120";
        QTest::newRow("rest") << false
                              << Change{[](PlayerController &c) { c.setRestSeconds(10); },
                                        [](const PlayerState &s) { return QString::number(s.restSeconds); }}
                              << "3";
        QTest::newRow("loop") << false
                              << Change{[](PlayerController &c) { c.setLoopMode(LoopMode::one); },
                                        [](const PlayerState &s) { return nameOf(s.loopMode); }}
                              << "none";
        // The setting is stored as the text "80.0" and read as a number, which QString::number
        // prints as "80".
        QTest::newRow("volume") << false
                                << Change{[](PlayerController &c) { c.setVolume(20); },
                                          [](const PlayerState &s) { return QString::number(s.volume); }}
                                << "80";
    }
    void aRefusedChangeShowsTheStoredValueAgain()
    {
        QFETCH(bool, rowWrite);
        QFETCH(Change, change);
        QFETCH(QString, stored);
        PlayerFixture f;
        f.addLocal(1, TestClips::practice6s());
        f.storeRange(1, 1000, 3000);
        // The settings are filled in before the session is loaded, because loading is what reads
        // them into the state.
        f.store.settings[SettingKeys::restSeconds.name()] = QStringLiteral("3");
        f.store.settings[SettingKeys::loopMode.name()] = QStringLiteral("none");
        f.store.settings[SettingKeys::volume.name()] = QStringLiteral("80.0");
        PlayerController &c = f.make();
        c.loadSession(std::nullopt, 1);
        QTRY_VERIFY_WITH_TIMEOUT(f.state().video.has_value(), 5000);
        // Checks the starting point as well, or a change that never had an effect could pass as
        // one that was undone.
        QCOMPARE(change.shown(f.state()), stored);
        // A position inside the range gives the "A moved" row something to change: A would go from
        // 1000 to 2000. The store begins to refuse only after this, so the session itself loads
        // normally.
        c.seekTo(2000);
        (rowWrite ? f.store.failRowWritesWith : f.store.failSettingWritesWith) = QStringLiteral("database or disk is full");

        // The spy has to exist before the change is made, or a signal sent within the call would
        // be missed.
        QSignalSpy failed(&c, &PlayerController::writeFailed);
        change.make(c);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        QCOMPARE(failed.first().first().value<DbError>().message, QStringLiteral("database or disk is full"));
        // The signal may come before the stored value is back in the state, so this waits instead
        // of comparing at once.
        QTRY_COMPARE_WITH_TIMEOUT(change.shown(f.state()), stored, 5000);
        QCOMPARE(failed.size(), 1); // said once
        // For the volume it is not enough that the state reads 80 again: the media player was set
        // to 20 and must be told the old value too. Wrapping the tag in a QByteArray compares the
        // text, not the pointers.
        if (QByteArray(QTest::currentDataTag()) == "volume")
            QCOMPARE(f.media->calls.last(), QStringLiteral("volume 80"));
    }
};

QTEST_GUILESS_MAIN(TestPlayerRefusedWrites)
#include "tst_player_refused_writes.moc"
