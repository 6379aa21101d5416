// The replay's picture through libmpv: mirrored left to right unless the mirror
// setting is off. The clip has red, green / blue, white quarters.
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
    void theReplayIsMirroredUnlessTheSettingIsOff_data()
    {
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<QString>("topRow");
        QTest::newRow("mirrored") << true << "GR";
        QTest::newRow("as recorded") << false << "RG";
    }
    void theReplayIsMirroredUnlessTheSettingIsOff()
    {
        QFETCH(bool, mirror);
        QFETCH(QString, topRow);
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
        pip.setGeometry(0, 0, 480, 270);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFuture<void> added = family.of(1).addChunk(10000, 5000, TestClips::quadrants(), "video");
        QVERIFY(QTest::qWaitFor([&] { return added.isFinished(); }, 10000));
        r.media->reportPosition(11000); // paused inside the clip
        auto *view = qobject_cast<MpvVideoWidget *>(pip.clipView());
        QVERIFY(view);
        // Watched before the loop runs again: a paused clip shows its frame once.
        QSignalSpy shown(view, &MpvVideoWidget::frameShown);
        QVERIFY(QTest::qWaitFor([&] { return view->videoSize() == QSize(320, 180); }, 15000));
        QVERIFY(shown.count() > 0 || shown.wait(15000));
        const QImage frame = view->grabFrame();
        const QRectF box = view->transform().shown;
        const qreal dpr = frame.devicePixelRatio();
        QString top;
        top += QLatin1Char(colourAt(frame, (box.topLeft() + QPointF(box.width() * 0.25, box.height() * 0.25)) * dpr));
        top += QLatin1Char(colourAt(frame, (box.topLeft() + QPointF(box.width() * 0.75, box.height() * 0.25)) * dpr));
        QCOMPARE(top, topRow);
    }
};

QTEST_MAIN(TstCameraPipReplay)
#include "tst_camera_pip_replay.moc"
