/*
 * Exercises two plain model types by feeding them input and comparing the result, with no widget
 * involved. Each panel row spells a run of taps as letters, which the test plays in order on a
 * fresh SidePanels before it writes the open panels back as letters. Each settings row hands a map
 * of keys and texts to PlayerPageSettings::from and compares the fields that come out. A separate
 * test covers the difference between a panel that is open and one that can be shown.
 */
#include "features/player/model/player_page_settings.h"
#include "features/player/model/side_panels.h"

#include <QTest>

using SettingRows = QMap<QString, QString>;

// The page's rules without its widgets: which side panel is open after a run of
// taps, and the settings it starts from out of the settings table's rows.
class TestPlayerPageRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Steps: q = queue button, n = notes button, c = camera button, v = spoken
    // "camera"; the answer lists the open panels.
    void panels_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("open");
        QTest::newRow("at first the queue") << "" << "q";
        QTest::newRow("notes close the queue") << "n" << "n";
        QTest::newRow("camera closes the notes") << "nc" << "c";
        // The queue starts open, so c has to close it before q can open it again. If c left it
        // open, q would close it and the answer would be "c".
        QTest::newRow("queue closes the camera") << "cq" << "q";
        QTest::newRow("closing the queue opens nothing") << "q" << "";
        QTest::newRow("closing the notes leaves the queue closed") << "nn" << "";
        // A spoken camera goes through openCamera, which adds the camera beside what is open and,
        // unlike the button, never closes it on a second call.
        QTest::newRow("spoken camera keeps the queue") << "v" << "qc";
        QTest::newRow("spoken camera twice stays open") << "vv" << "qc";
        QTest::newRow("spoken camera keeps the notes") << "nv" << "nc";
        QTest::newRow("the camera button closes a spoken camera") << "vc" << "q";
    }
    void panels()
    {
        QFETCH(QString, steps);
        QFETCH(QString, open);
        SidePanels panels;
        for (QChar step : steps) {
            // The last branch takes every letter other than q, n and c as a spoken camera, so a
            // mistyped step in a row opens the camera instead of failing.
            if (step == u'q')
                panels.toggleQueue();
            else if (step == u'n')
                panels.toggleNotes();
            else if (step == u'c')
                panels.toggleCamera();
            else
                panels.openCamera();
        }
        // The letters are added in the fixed order q, n, c whatever the order of the taps, so a
        // row must expect "qc" and not "cq".
        QString shown;
        if (panels.queueOpen())
            shown += u'q';
        if (panels.notesOpen())
            shown += u'n';
        if (panels.cameraOpen())
            shown += u'c';
        QCOMPARE(shown, open);
    }

    // The notes need a video and the camera a shown page with a camera panel.
    void panelsShownOnlyWhereTheyCan()
    {
        SidePanels panels;
        // The return value tells whether the call changed something: true for the first opening,
        // false when the camera was open before.
        QVERIFY(panels.openCamera());
        QVERIFY(!panels.openCamera()); // open already
        QVERIFY(panels.cameraShown(true, true));
        QVERIFY(!panels.cameraShown(false, true));
        QVERIFY(!panels.cameraShown(true, false));
        // Opening the notes closes the camera, so the last check is false even though both
        // conditions hold.
        panels.toggleNotes();
        QVERIFY(panels.notesShown(true));
        QVERIFY(!panels.notesShown(false));
        QVERIFY(!panels.cameraShown(true, true));
    }

    void settings_data()
    {
        QTest::addColumn<SettingRows>("rows");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<int>("duck");
        QTest::addColumn<int>("restore");
        QTest::addColumn<bool>("pause");
        const int minimize = int(AutoHideMode::minimize);
        // The values after the rows follow the column order: mode, seconds, panel, duck, restore,
        // pause.
        QTest::newRow("no rows: the defaults") << SettingRows{} << minimize << 3 << true << 30 << 4 << true;
        QTest::newRow("stored values")
            << SettingRows{{"auto_hide_mode", "hide"},       {"auto_hide_seconds", "7"},
                                      {"player_side_panel_open", "false"}, {"voice_duck_volume_percent", "45"},
                                      {"voice_duck_seconds", "9"},       {"voice_pause_on_wake", "false"}}
            << int(AutoHideMode::hide) << 7 << false << 45 << 9 << false;
        // Text that is no number leaves 3 and 30 in place, but the panel differs: a missing row
        // gives true, while the text "yes" gives false.
        QTest::newRow("unreadable rows keep their defaults")
            << SettingRows{{"auto_hide_mode", "sometimes"}, {"auto_hide_seconds", "soon"},
                                      {"voice_duck_volume_percent", ""}, {"player_side_panel_open", "yes"}}
            << minimize << 3 << false << 30 << 4 << true;
        QTest::newRow("other rows change nothing")
            << SettingRows{{"rest_seconds", "5"}, {"ruby_mode", "english"}} << minimize << 3 << true << 30
            << 4 << true;
    }
    void settings()
    {
        QFETCH(SettingRows, rows);
        const PlayerPageSettings s = PlayerPageSettings::from(rows);
        // The enum is compared as an int because its column is declared as int; QTEST fetches the
        // expected value by the column's name.
        QTEST(int(s.autoHideMode), "mode");
        QTEST(s.autoHideSeconds, "seconds");
        QTEST(s.sidePanelOpen, "panel");
        QTEST(s.wake.duckPercent, "duck");
        QTEST(s.wake.restoreSeconds, "restore");
        QTEST(s.wake.pauseOnWake, "pause");
    }
};

QTEST_GUILESS_MAIN(TestPlayerPageRules)
#include "tst_player_page_rules.moc"
