// The replay's picture through libmpv: mirrored left to right unless the mirror
// setting is off, and covering the panel whatever its shape (cropped, never
// with bars). The clip has red, green / blue, white quarters.
#include "../camera_rig.h"

#include "features/camera/view/camera_pip.h"
#include "features/player/view/mpv_video_widget.h"
#include "features/settings/model/settings_state.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "test_clips.h"

#include <QSignalSpy>
#include <QTest>

namespace {

char colourAt(const QImage &image, QPointF p)
{
    const QColor c = image.pixelColor(p.toPoint());
    if (c.red() > 180 && c.green() > 180 && c.blue() > 180)
        return 'W';
    if (c.red() > 150 && c.green() < 100)
        return 'R';
    if (c.green() > 150 && c.red() < 100)
        return 'G';
    if (c.blue() > 150 && c.red() < 100)
        return 'B';
    return '?';
}

} // namespace

class TstCameraPipReplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theReplayCoversThePanelMirroredUnlessTheSettingIsOff_data()
    {
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QString>("corners"); // top left, top right, bottom left, bottom right
        QTest::newRow("mirrored") << true << QSize(480, 270) << "GRWB";
        QTest::newRow("as recorded") << false << QSize(480, 270) << "RGBW";
        // A 16:9 clip in a square panel: fitted, its top and bottom would be bars.
        QTest::newRow("square panel") << false << QSize(270, 270) << "RGBW";
        // In a wider panel the bars would be at the sides.
        QTest::newRow("wide panel, mirrored") << true << QSize(480, 200) << "GRWB";
    }
    void theReplayCoversThePanelMirroredUnlessTheSettingIsOff()
    {
        QFETCH(bool, mirror);
        QFETCH(QSize, panel);
        QFETCH(QString, corners);
        CameraRig r;
        RecordingChunksFamily family(*r.dbf.db);
        BoolState mirrorSetting{mirror};
        MemoryAppLocaleStore store{"en"};
        LocaleController locale{store};
        locale.restore().waitForFinished();
        QWidget window;
        installLocalizations(&window, &locale);
        window.resize(640, 400);
        CameraPip pip({r.recorder(), r.rig.mode, family, mirrorSetting, *r.player, {}}, &window);
        pip.setGeometry(QRect(QPoint(0, 0), panel));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFuture<void> added = family.of(1).addChunk(10000, 5000, TestClips::quadrants(), "video");
        QVERIFY(QTest::qWaitFor([&] { return added.isFinished(); }, 10000));
        r.media->reportPosition(11000); // paused inside the clip
        auto *view = qobject_cast<MpvVideoWidget *>(pip.clipView());
        QVERIFY(view);
        QCOMPARE(view->size(), panel);
        // Watched before the loop runs again: a paused clip shows its frame once.
        QSignalSpy shown(view, &MpvVideoWidget::frameShown);
        QVERIFY(QTest::qWaitFor([&] { return view->videoSize() == QSize(320, 180); }, 15000));
        QVERIFY(shown.count() > 0 || shown.wait(15000));
        const QImage frame = view->grabFrame();
        const qreal dpr = frame.devicePixelRatio();
        const QRectF inset = QRectF(view->rect()).adjusted(panel.width() * 0.04, panel.height() * 0.04,
                                                           -panel.width() * 0.04, -panel.height() * 0.04);
        QString seen;
        for (QPointF p : {inset.topLeft(), inset.topRight(), inset.bottomLeft(), inset.bottomRight()})
            seen += QLatin1Char(colourAt(frame, p * dpr));
        QCOMPARE(seen, corners);
        // Cropped, not stretched: the picture keeps its shape and overhangs the panel.
        const QRectF box = view->transform().shown;
        QVERIFY(qAbs(box.width() / box.height() - 16.0 / 9.0) < 0.01);
        QVERIFY(box.contains(QRectF(view->rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

QTEST_MAIN(TstCameraPipReplay)
#include "tst_camera_pip_replay.moc"
