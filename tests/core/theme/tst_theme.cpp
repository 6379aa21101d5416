/*
 * Checks the theme in two stages: the colours, sizes and fonts in the value that build() returns,
 * then the sizes real widgets report once install() has applied it to the application.
 */
#include "core/theme/child_friendly_theme.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    void builtTheme()
    {
        const PalvoTheme t = ChildFriendlyTheme::build();
        // Colours are written as 0xAARRGGBB. The u suffix matches the unsigned type that rgba()
        // returns, as QCOMPARE wants the same type on both sides.
        QCOMPARE(t.pageBackground.rgba(), 0xFFFFF6E8u);
        QCOMPARE(t.palette.color(QPalette::Window).rgba(), 0xFFFFF6E8u);
        QCOMPARE(t.text.color.rgba(), 0xFF4A3A2Au);
        QCOMPARE(t.appBarForeground.rgba(), 0xFF4A3A2Au);
        QCOMPARE(t.scheme.surface, QColor(Qt::white));
        QCOMPARE(t.raisedButton.minimumSize, QSize(80, 64));
        QCOMPARE(t.iconButton.minimumSize, QSize(56, 56));
        QCOMPARE(t.iconButton.iconSize, 32);
        QCOMPARE(t.card.cornerRadius, 20.0);
        QCOMPARE(t.slider.trackHeight, 12);
        QCOMPARE(t.slider.thumbRadius, 16);
        QCOMPARE(t.text.titleLarge.pixelSize(), 24);
        QCOMPARE(t.text.titleLarge.weight(), QFont::Bold);
        QCOMPARE(t.text.titleMedium.weight(), QFont::DemiBold);
        QCOMPARE(t.text.bodyLarge.pixelSize(), 18);
        QCOMPARE(t.text.labelLarge.weight(), QFont::DemiBold);
        // The scheme keeps the seed's hue.
        QCOMPARE(t.scheme.primary.toHsl().hslHue(), QColor(0xFFFF9C2A).toHsl().hslHue());
    }

    // Widgets that set no size of their own inherit the large touch targets.
    void installedThemeSizesWidgets()
    {
        ChildFriendlyTheme::install(*qApp);
        QPushButton raised(QStringLiteral("OK"));
        QToolButton icon;
        QSlider slider(Qt::Horizontal);
        // Style sheet rules take effect when a widget is polished, which for an unshown widget has
        // to be asked for before reading sizeHint().
        raised.ensurePolished();
        icon.ensurePolished();
        slider.ensurePolished();
        QVERIFY(raised.sizeHint().width() >= 80);
        QVERIFY(raised.sizeHint().height() >= 64);
        QVERIFY(icon.sizeHint().width() >= 56 && icon.sizeHint().height() >= 56);
        QVERIFY(slider.sizeHint().height() >= 32);
        QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), 0xFFFFF6E8u);
        // The style sheet applies to the whole application, so it is removed to keep it off later
        // widgets.
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
