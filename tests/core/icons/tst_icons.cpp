#include "image_checks.h"

#include "core/icons/icon_theme.h"
#include "core/icons/icon_views.h"
#include "core/icons/palvo_icon.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(PalvoIcon)

namespace {

QImage render(QWidget &w) { return renderWidget(w); }

QImage paintedIcon(PalvoIcon icon, bool dark, bool disabled, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintPalvoIcon(p, QRectF(0, 0, size, size), icon, dark, disabled);
    return img;
}


} // namespace

class TestIcons : public QObject
{
    Q_OBJECT
private slots:
    void init() { PalvoAssets::setRoot(QStringLiteral(":/")); }

    void pathsFollowTheNamingRule_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("skipNext dark") << path(PalvoIcon::skipNext, true) << "assets/icons/dark/skip_next.png";
        QTest::newRow("forward10 light") << path(PalvoIcon::forward10, false) << "assets/icons/light/forward10.png";
        QTest::newRow("replay10") << path(PalvoIcon::replay10, false) << "assets/icons/light/replay10.png";
        QTest::newRow("starOutline") << path(PalvoIcon::starOutline, false) << "assets/icons/light/star_outline.png";
        QTest::newRow("tapTempo dark") << path(PalvoIcon::tapTempo, true) << "assets/icons/dark/tap_tempo.png";
        QTest::newRow("qrCode") << path(PalvoIcon::qrCode, false) << "assets/icons/light/qr_code.png";
        QTest::newRow("abEnd") << path(PalvoIcon::abEnd, false) << "assets/icons/light/ab_end.png";
        QTest::newRow("single word") << path(PalvoIcon::youtube, true) << "assets/icons/dark/youtube.png";
        QTest::newRow("fullscreenExit line") << path(PalvoLineIcon::fullscreenExit) << "assets/icons/line/fullscreen_exit.png";
        QTest::newRow("dragHandle line") << path(PalvoLineIcon::dragHandle) << "assets/icons/line/drag_handle.png";
        QTest::newRow("more line") << path(PalvoLineIcon::more) << "assets/icons/line/more.png";
    }
    void pathsFollowTheNamingRule()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Every icon value has its own real picture in each variant.
    void everyIconHasADistinctImage()
    {
        QCOMPARE(allPalvoIcons().size(), 74);
        QCOMPARE(allPalvoLineIcons().size(), 16);
        QStringList paths;
        for (PalvoIcon icon : allPalvoIcons())
            paths << path(icon, false) << path(icon, true);
        for (PalvoLineIcon icon : allPalvoLineIcons())
            paths << path(icon);
        QSet<QByteArray> digests;
        for (const QString &p : paths) {
            QFile f(PalvoAssets::resolve(p));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(p));
            const QByteArray bytes = f.readAll();
            QVERIFY2(bytes.startsWith("\x89PNG"), qPrintable(p));
            const QImage img = PalvoAssets::image(p);
            QVERIFY2(!img.isNull() && opaquePixels(img) > 100, qPrintable(p));
            digests.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        }
        QCOMPARE(digests.size(), paths.size());
    }

    // The icons that replaced the settings page's stand-ins (two persons, a
    // gold star, a grey star): painted in both variants and not the stand-in.
    void newIconsAreTheirOwnPictures_data()
    {
        QTest::addColumn<PalvoIcon>("icon");
        QTest::addColumn<QString>("file");
        QTest::addColumn<PalvoIcon>("standIn");
        QTest::newRow("group") << PalvoIcon::group << "group" << PalvoIcon::person;
        QTest::newRow("sparkle") << PalvoIcon::sparkle << "sparkle" << PalvoIcon::star;
        QTest::newRow("dim sun") << PalvoIcon::dimSun << "dim_sun" << PalvoIcon::starOutline;
        // The signs that stood in as text symbols on buttons and chips.
        QTest::newRow("camera off") << PalvoIcon::cameraOff << "camera_off" << PalvoIcon::camera;
        QTest::newRow("do not disturb") << PalvoIcon::doNotDisturb << "do_not_disturb" << PalvoIcon::close;
        QTest::newRow("eye") << PalvoIcon::eye << "eye" << PalvoIcon::info;
        QTest::newRow("eye off") << PalvoIcon::eyeOff << "eye_off" << PalvoIcon::eye;
        QTest::newRow("hearing") << PalvoIcon::hearing << "hearing" << PalvoIcon::mic;
        QTest::newRow("language") << PalvoIcon::language << "language" << PalvoIcon::info;
        QTest::newRow("money off") << PalvoIcon::moneyOff << "money_off" << PalvoIcon::lock;
        QTest::newRow("paste") << PalvoIcon::paste << "paste" << PalvoIcon::note;
    }
    void newIconsAreTheirOwnPictures()
    {
        QFETCH(PalvoIcon, icon);
        QFETCH(QString, file);
        QFETCH(PalvoIcon, standIn);
        QCOMPARE(fileName(icon), file);
        for (bool dark : {false, true}) {
            const QImage drawn = paintedIcon(icon, dark, false, 48);
            QVERIFY2(opaquePixels(drawn) > 300, qPrintable(file));
            QVERIFY(drawn != paintedIcon(standIn, dark, false, 48));
            // The stand-in for the group was the person drawn twice, shrunk into the corners.
            if (icon == PalvoIcon::group) {
                QImage twice(48, 48, QImage::Format_ARGB32_Premultiplied);
                twice.fill(Qt::transparent);
                QPainter p(&twice);
                paintPalvoIcon(p, QRectF(0, 0, 33.6, 33.6), standIn, dark, false);
                paintPalvoIcon(p, QRectF(14.4, 14.4, 33.6, 33.6), standIn, dark, false);
                p.end();
                QVERIFY(drawn != twice);
            }
        }
        QVERIFY(paintedIcon(icon, false, false, 48) != paintedIcon(icon, true, false, 48));
    }

    void profileAvatarsAreDistinct()
    {
        QSet<QByteArray> digests;
        for (int i = 0; i < 64; ++i) {
            QFile f(PalvoAssets::resolve(QStringLiteral("assets/icons/profile/%1.png").arg(i, 2, 10, QLatin1Char('0'))));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            digests.insert(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
        }
        QCOMPARE(digests.size(), 64);
    }

    void missingFilesDrawAnEmptyBoxSilently()
    {
        QTemporaryDir empty;
        PalvoAssets::setRoot(empty.path() + QLatin1Char('/'));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        PalvoIconView icon(PalvoIcon::play, 40);
        PalvoLineIconView line(PalvoLineIcon::close, 30, QColor(Qt::red));
        QCOMPARE(icon.size(), QSize(40, 40));
        QCOMPARE(line.size(), QSize(30, 30));
        QCOMPARE(opaquePixels(render(icon)), 0);
        QCOMPARE(opaquePixels(render(line)), 0);
    }

    void variantFollowsThemeUnlessGiven_data()
    {
        QTest::addColumn<bool>("themeDark");
        QTest::addColumn<int>("given"); // -1 none, 0 false, 1 true
        QTest::addColumn<bool>("drawsDark");
        QTest::newRow("no theme") << false << -1 << false;
        QTest::newRow("dark theme") << true << -1 << true;
        QTest::newRow("explicit light wins") << true << 0 << false;
        QTest::newRow("explicit dark on light") << false << 1 << true;
    }
    void variantFollowsThemeUnlessGiven()
    {
        QFETCH(bool, themeDark);
        QFETCH(int, given);
        QFETCH(bool, drawsDark);
        QWidget bar;
        if (themeDark)
            PalvoIconTheme::setDark(&bar, true);
        QWidget inner(&bar);
        auto *view = new PalvoIconView(PalvoIcon::skipNext, 48,
                                       given < 0 ? std::nullopt : std::optional<bool>(given == 1), false, &inner);
        QCOMPARE(view->currentPath(), path(PalvoIcon::skipNext, drawsDark));
        QCOMPARE(render(*view), paintedIcon(PalvoIcon::skipNext, drawsDark, false, 48));
        QVERIFY(render(*view) != paintedIcon(PalvoIcon::skipNext, !drawsDark, false, 48));
    }

    void disabledIconDrawsAtFortyPercent()
    {
        PalvoIconView normal(PalvoIcon::star, 48);
        PalvoIconView dimmed(PalvoIcon::star, 48, std::nullopt, true);
        const QImage a = render(normal), b = render(dimmed);
        int checked = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (qAlpha(a.pixel(x, y)) == 255) {
                    QVERIFY(qAbs(qAlpha(b.pixel(x, y)) - 102) <= 2);
                    ++checked;
                }
        QVERIFY(checked > 0);
    }

    void lineIconTintsEveryPixel_data()
    {
        QTest::addColumn<bool>("themeDark");
        QTest::addColumn<QColor>("given");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("explicit") << false << QColor(0xFF4CAF50) << QColor(0xFF4CAF50);
        QTest::newRow("explicit beats dark theme") << true << QColor(0xFF757575) << QColor(0xFF757575);
        QTest::newRow("white under dark theme") << true << QColor() << QColor(Qt::white);
    }
    void lineIconTintsEveryPixel()
    {
        QFETCH(bool, themeDark);
        QFETCH(QColor, given);
        QFETCH(QColor, expected);
        QWidget bar;
        PalvoIconTheme::setDark(&bar, themeDark);
        auto *view = new PalvoLineIconView(PalvoLineIcon::check, 64,
                                           given.isValid() ? std::optional<QColor>(given) : std::nullopt, &bar);
        QCOMPARE(view->effectiveTint(), expected);
        const QImage img = render(*view);
        int seen = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() < 200) // unpremultiplying faint edges loses precision
                    continue;
                ++seen;
                QVERIFY2(qAbs(c.red() - expected.red()) <= 3 && qAbs(c.green() - expected.green()) <= 3
                             && qAbs(c.blue() - expected.blue()) <= 3,
                         qPrintable(c.name(QColor::HexArgb)));
            }
        QVERIFY(seen > 50);

        // At the drawing's own size the alpha of every pixel is the drawing's.
        const QImage source = PalvoAssets::image(path(PalvoLineIcon::check));
        auto *exact = new PalvoLineIconView(PalvoLineIcon::check, source.width(), expected, &bar);
        const QImage out = render(*exact);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                QVERIFY(qAbs(qAlpha(out.pixel(x, y)) - qAlpha(source.pixel(x, y))) <= 1);
    }

    void lineIconIsNeverEnlarged()
    {
        const QImage source = PalvoAssets::image(path(PalvoLineIcon::close));
        const int big = source.width() + 60;
        PalvoLineIconView view(PalvoLineIcon::close, big, QColor(Qt::black));
        const QImage img = render(view);
        QRect drawn;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)))
                    drawn |= QRect(x, y, 1, 1);
        QVERIFY(drawn.width() <= source.width());
        QVERIFY(drawn.height() <= source.height());
        QVERIFY(drawn.left() >= 30 && drawn.top() >= 30); // centred in the larger box

        PalvoLineIconView small(PalvoLineIcon::close, 20, QColor(Qt::black));
        QVERIFY(opaquePixels(render(small)) > 0); // shrunk to fit
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
