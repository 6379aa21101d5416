// Build-time program: paints the icon sets and the profile avatars as PNG files
// and writes the Qt resource list that bundles them.
//   palvo_icon_painter <output folder>
// Writes <out>/assets/icons/{light,dark,line}/<file>.png,
// <out>/assets/icons/profile/NN.png and <out>/palvo_icons.qrc.

#include "../icon_names.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <QFileInfo>

namespace {

constexpr int kCanvas = 128; // pixels; drawings use a 0..100 grid

// The colours one drawing is painted with. It is filled by position as line, paper, accent,
// accent2, so reordering the members would silently swap colours in the initialisers below.
struct Ink
{
    QColor line;    // outlines
    QColor paper;   // inner faces
    QColor accent;  // the icon's own colour
    QColor accent2; // a second colour for details
};

// Drawing helpers over a QPainter that the caller owns, keeps active and has already scaled to the
// 0..100 grid. Each helper sets the pen, brush or font it relies on, so a drawing may call them in
// any order; the order decides only what lies on top.
class Pen
{
public:
    Pen(QPainter &p, const Ink &ink) : p(p), ink(ink) {}

    QPen outline(double w = 7) const
    {
        // Round caps reach half the width past the end points: a line of width 7 from 14 to 86
        // covers 10.5 to 89.5. Leave that margin when placing a line near the edge of the grid.
        QPen pen(ink.line, w);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        return pen;
    }
    void shape(const QPainterPath &path, const QColor &fill, double w = 7)
    {
        // Width 0 must become NoPen, because Qt draws a pen of width 0 as a one-pixel line. An
        // invalid colour, such as the one {} gives, means no fill, so whatever was painted before
        // stays visible inside the outline.
        p.setPen(w > 0 ? outline(w) : Qt::NoPen);
        p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
        p.drawPath(path);
    }
    void circle(double cx, double cy, double r, const QColor &fill, double w = 7)
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        shape(path, fill, w);
    }
    void rect(double x, double y, double w, double h, double r, const QColor &fill, double lw = 7)
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), r, r);
        shape(path, fill, lw);
    }
    void poly(std::initializer_list<QPointF> pts, const QColor &fill, double w = 7)
    {
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(pts)));
        // Closing adds the edge back to the first point and joins it there; polyline() leaves that
        // edge out.
        path.closeSubpath();
        shape(path, fill, w);
    }
    void line(double x1, double y1, double x2, double y2, double w = 7, QColor color = {})
    {
        QPen pen = outline(w);
        if (color.isValid())
            pen.setColor(color);
        p.setPen(pen);
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    void polyline(std::initializer_list<QPointF> pts, double w = 7, QColor color = {})
    {
        QPen pen = outline(w);
        if (color.isValid())
            pen.setColor(color);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF(QList<QPointF>(pts)));
    }
    // Arc in degrees, 0 = 3 o'clock, counter-clockwise positive (Qt convention).
    void arc(double cx, double cy, double r, double start, double span, double w = 7, QColor color = {})
    {
        QPen pen = outline(w);
        if (color.isValid())
            pen.setColor(color);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawArc takes the box around the full circle and angles in sixteenths of a degree, so a
        // span of 180 is passed as 2880. A negative span runs clockwise.
        p.drawArc(QRectF(cx - r, cy - r, 2 * r, 2 * r), int(start * 16), int(span * 16));
    }
    void star(double cx, double cy, double r, const QColor &fill, double w = 6)
    {
        QPainterPath path;
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, alternate between the outer radius and 0.45 of it.
            // Starting at -90 degrees puts the first tip at the top, as y grows downwards:
            // star(50, 52, 40) begins at (50, 12) and has its inner corners 18 from the centre.
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double rr = i % 2 ? r * 0.45 : r;
            const QPointF pt(cx + rr * std::cos(a), cy + rr * std::sin(a));
            // The first point must be a moveTo; a path that began with lineTo would start with an
            // edge from (0, 0).
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        shape(path, fill, w);
    }
    // (x, y) is the tip and the angle is where it points. Here y grows downwards, so 90 points
    // down and -90 up, the reverse of arc()'s angles.
    void arrowHead(double x, double y, double angleDeg, double len = 14, double w = 7)
    {
        const double a = angleDeg * M_PI / 180;
        for (double side : {-1.0, 1.0}) {
            // Two strokes run back from the tip, 0.6 radians (about 34 degrees) to either side of
            // the reverse direction. For a tip at (50, 60), angle 90 and length 13, they end near
            // (42.7, 49.3) and (57.3, 49.3).
            const double b = a + M_PI + side * 0.6;
            line(x, y, x + len * std::cos(b), y + len * std::sin(b), w);
        }
    }
    void text(const QRectF &box, const QString &s, double px, const QColor &color)
    {
        QFont f;
        // The size is in grid units, since the painter's scale applies to text as well: 30 comes
        // out about 38 pixels high on the canvas. A fraction is cut off by the int conversion.
        f.setPixelSize(int(px));
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, s);
    }

    QPainter &p;
    Ink ink;
};

using Drawing = std::function<void(Pen &)>;

const QColor kOrange(0xFF, 0x9C, 0x2A), kYellow(0xFF, 0xD4, 0x3B), kGreen(0x94, 0xD8, 0x2D),
    kPink(0xFF, 0x8F, 0xA3), kBlue(0x6C, 0xB8, 0xFF), kPurple(0xB3, 0x8C, 0xFF), kRed(0xFF, 0x5A, 0x5A),
    kTeal(0x4C, 0xD1, 0xC0);

void cloud(Pen &d, const QColor &fill)
{
    QPainterPath path;
    // The parts overlap, and the default odd-even rule would leave holes where two of them meet.
    // simplified() below then merges them into one outline; without it the stroke would also run
    // along the edges inside the cloud.
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(QPointF(38, 56), 18, 18);
    path.addEllipse(QPointF(58, 46), 22, 22);
    path.addEllipse(QPointF(74, 60), 14, 14);
    path.addRoundedRect(QRectF(22, 56, 64, 20), 10, 10);
    d.shape(path.simplified(), fill);
}

void loopArrows(Pen &d)
{
    // With a height of 40 and a radius of 20 both ends are half circles. The heads sit on the top
    // edge (y = 30) pointing right and on the bottom edge (y = 70) pointing left, so the loop
    // reads clockwise.
    d.rect(16, 30, 68, 40, 20, {}, 7);
    d.arrowHead(64, 30, 0, 12);
    d.arrowHead(36, 70, 180, 12);
}

void circleArrow(Pen &d, bool clockwise)
{
    // The two forms mirror each other about x = 50. 300 of the 360 degrees are drawn, which leaves
    // a gap from 110 to 170 degrees in the first form and from 10 to 70 in the second. The head
    // sits at the edge of the gap nearer the top.
    d.arc(50, 52, 30, clockwise ? 110 : 70, clockwise ? -300 : 300);
    if (clockwise)
        d.arrowHead(38, 24, 200, 12);
    else
        d.arrowHead(62, 24, -20, 12);
}

// A head and shoulders, measured down from `top`. Positions and sizes follow `scale`, with the
// base at top + 62 * scale, but the stroke stays 6 wide, so a small figure looks bolder. At scale
// 0.9 and top 30 the base is at 85.8.
void personShape(Pen &d, double cx, double top, double scale, const QColor &head, const QColor &body)
{
    d.circle(cx, top + 17 * scale, 15 * scale, head, 6);
    QPainterPath b;
    b.moveTo(cx - 30 * scale, top + 62 * scale);
    b.cubicTo(cx - 28 * scale, top + 34 * scale, cx + 28 * scale, top + 34 * scale, cx + 30 * scale, top + 62 * scale);
    b.closeSubpath();
    d.shape(b, body, 6);
}

// A four-pointed twinkle: long points on the axes, pinched in between.
void twinkle(Pen &d, double cx, double cy, double r, const QColor &fill, double w)
{
    QPainterPath path;
    // The control points lie this close to the centre to pull the sides inwards. Halfway along a
    // side the curve is 0.36 * r from the centre on both axes, where a circle would be at about
    // 0.71 * r; a larger factor gives a fatter shape.
    const double in = r * 0.22;
    path.moveTo(cx, cy - r);
    path.quadTo(cx + in, cy - in, cx + r, cy);
    path.quadTo(cx + in, cy + in, cx, cy + r);
    path.quadTo(cx - in, cy + in, cx - r, cy);
    path.quadTo(cx - in, cy - in, cx, cy - r);
    path.closeSubpath();
    d.shape(path, fill, w);
}

void eyeShape(Pen &d)
{
    QPainterPath lid;
    lid.moveTo(10, 50);
    // A quadratic curve gets halfway to its control point, so the lids peak at y = 30 and y = 70,
    // not at 10 and 90. The iris, from 36 to 64, fits between them.
    lid.quadTo(50, 10, 90, 50);
    lid.quadTo(50, 90, 10, 50);
    lid.closeSubpath();
    d.shape(lid, d.ink.paper);
    d.circle(50, 50, 14, kBlue, 6);
    d.circle(50, 50, 5, d.ink.line, 0);
}

std::map<std::string, Drawing> fullColourDrawings()
{
    std::map<std::string, Drawing> m;
    // The counterpart of abStart: the marker moves from x = 34 to x = 66 and the letter's box to
    // the other side of it, so the letter is centred at 39 instead of 61.
    m["abEnd"] = [](Pen &d) { d.rect(14, 30, 72, 40, 10, d.ink.paper); d.line(66, 24, 66, 76, 8, kOrange); d.text({14, 30, 50, 40}, "B", 30, d.ink.line); };
    m["abStart"] = [](Pen &d) { d.rect(14, 30, 72, 40, 10, d.ink.paper); d.line(34, 24, 34, 76, 8, kOrange); d.text({36, 30, 50, 40}, "A", 30, d.ink.line); };
    m["add"] = [](Pen &d) { d.circle(50, 50, 36, kGreen); d.line(50, 32, 50, 68, 9); d.line(32, 50, 68, 50, 9); };
    m["back"] = [](Pen &d) { d.circle(50, 50, 36, kBlue); d.polyline({{56, 30}, {36, 50}, {56, 70}}, 9); d.line(38, 50, 68, 50, 9); };
    m["camera"] = [](Pen &d) { d.rect(14, 32, 72, 48, 10, kBlue); d.rect(34, 22, 22, 12, 4, kBlue); d.circle(50, 56, 14, d.ink.paper); };
    // The camera's shapes again, with paper in place of the blue. The red bar comes last so that
    // it crosses the whole picture; cloudOff and micOff are built the same way.
    m["cameraOff"] = [](Pen &d) { d.rect(14, 32, 72, 48, 10, d.ink.paper); d.rect(34, 22, 22, 12, 4, d.ink.paper); d.circle(50, 56, 14, d.ink.paper); d.line(16, 18, 84, 90, 7, kRed); };
    m["check"] = [](Pen &d) { d.circle(50, 50, 36, kGreen); d.polyline({{32, 52}, {45, 64}, {70, 38}}, 9); };
    m["close"] = [](Pen &d) { d.circle(50, 50, 36, kPink); d.line(37, 37, 63, 63, 9); d.line(63, 37, 37, 63, 9); };
    m["cloudDone"] = [](Pen &d) { cloud(d, kBlue); d.polyline({{40, 62}, {48, 69}, {62, 55}}, 6); };
    m["cloudOff"] = [](Pen &d) { cloud(d, d.ink.paper); d.line(20, 24, 82, 84, 7, kRed); };
    m["cloudSync"] = [](Pen &d) { cloud(d, kBlue); d.arc(54, 63, 9, 90, 270, 5); };
    // The tip lies 2 units beyond the end of the stem, so the round cap of the stem does not stick
    // out past the head.
    m["cloudUpload"] = [](Pen &d) { cloud(d, kBlue); d.line(54, 70, 54, 54, 6); d.arrowHead(54, 52, -90, 8, 6); };
    // The second device overlaps the first, which reaches x = 66 while the second starts at 62, so
    // it has to be drawn after it.
    m["devices"] = [](Pen &d) { d.rect(10, 24, 56, 40, 6, kTeal); d.line(22, 74, 54, 74); d.rect(62, 38, 28, 44, 6, d.ink.paper); };
    m["dimSun"] = [](Pen &d) {
        // A low, pale sun: short rays, muted face, for "still and quiet".
        const QColor pale(0xE8, 0xD9, 0xB5);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            // Eight rays, 45 degrees apart, run from 30 to 38 units from the centre. The face with
            // its stroke ends at 23 and a ray's round cap begins at 27, which keeps a gap of 4
            // between them.
            d.line(50 + 30 * std::cos(a), 52 + 30 * std::sin(a), 50 + 38 * std::cos(a), 52 + 38 * std::sin(a), 6);
        }
        d.circle(50, 52, 20, pale, 6);
        d.line(40, 52, 46, 52, 5);
        d.line(54, 52, 60, 52, 5);
    };
    m["doNotDisturb"] = [](Pen &d) { d.circle(50, 50, 36, kRed); d.line(28, 50, 72, 50, 10, d.ink.paper); };
    m["download"] = [](Pen &d) { d.circle(50, 46, 32, kGreen); d.line(50, 30, 50, 58, 8); d.arrowHead(50, 60, 90, 13, 8); d.line(24, 86, 76, 86, 8); };
    m["drag"] = [](Pen &d) { for (double y : {32.0, 50.0, 68.0}) for (double x : {38.0, 62.0}) d.circle(x, y, 7, kOrange, 4); };
    m["edit"] = [](Pen &d) { d.poly({{24, 76}, {28, 60}, {66, 22}, {78, 34}, {40, 72}}, kYellow); d.line(60, 28, 72, 40, 5); };
    m["eye"] = [](Pen &d) { eyeShape(d); };
    m["eyeOff"] = [](Pen &d) { eyeShape(d); d.line(18, 18, 82, 82, 8, kRed); };
    m["folder"] = [](Pen &d) { d.poly({{12, 26}, {40, 26}, {48, 34}, {88, 34}, {88, 78}, {12, 78}}, kYellow); d.line(12, 44, 88, 44, 5); };
    // The text box is centred at (50, 53), close to the arc's centre at (50, 52), so the number
    // sits inside the ring; replay10 uses the same box.
    m["forward10"] = [](Pen &d) { circleArrow(d, true); d.text({20, 30, 60, 46}, "10", 26, d.ink.line); };
    m["fullscreen"] = [](Pen &d) { d.rect(14, 22, 72, 56, 10, kTeal); for (auto c : {QPointF(28, 36), QPointF(72, 36), QPointF(28, 64), QPointF(72, 64)}) d.circle(c.x(), c.y(), 4, d.ink.paper, 3); };
    // x == y holds for the squares at (18, 18) and (54, 54), so one diagonal is orange and the
    // other yellow. The exact comparison works because both loops use the same literals.
    m["grid"] = [](Pen &d) { for (double y : {18.0, 54.0}) for (double x : {18.0, 54.0}) d.rect(x, y, 28, 28, 6, (x == y) ? kOrange : kYellow); };
    m["group"] = [](Pen &d) {
        // Back to front: the larger middle figure is drawn last and covers the inner shoulders of
        // the other two.
        personShape(d, 28, 22, 0.72, kYellow, kBlue);
        personShape(d, 72, 22, 0.72, kYellow, kGreen);
        personShape(d, 50, 30, 0.9, kYellow, kOrange);
    };
    m["hearing"] = [](Pen &d) {
        // An ear: the outer curl and the inner fold.
        QPainterPath ear;
        ear.moveTo(34, 40);
        ear.cubicTo(34, 14, 76, 12, 74, 42);
        ear.cubicTo(73, 58, 58, 60, 56, 74);
        ear.cubicTo(54, 88, 36, 88, 34, 76);
        // The path is left open on purpose of its shape: the fill closes it by itself, while the
        // stroke leaves out the straight edge between (34, 76) and (34, 40).
        d.shape(ear, kPink, 7);
        d.arc(54, 42, 9, 180, -200, 6);
    };
    // The hook starts at 9 o'clock and runs 250 degrees clockwise, ending near (54, 50); the short
    // stem and the dot follow below it.
    m["help"] = [](Pen &d) { d.circle(50, 50, 36, kOrange); d.arc(50, 40, 11, 180, -250, 8); d.line(50, 54, 50, 58, 8); d.circle(50, 70, 3, d.ink.line, 3); };
    m["history"] = [](Pen &d) { circleArrow(d, false); d.polyline({{50, 36}, {50, 54}, {62, 62}}, 6); };
    m["inbox"] = [](Pen &d) { d.poly({{14, 56}, {26, 22}, {74, 22}, {86, 56}, {86, 80}, {14, 80}}, kBlue); d.polyline({{14, 56}, {36, 56}, {42, 64}, {58, 64}, {64, 56}, {86, 56}}, 6); };
    m["info"] = [](Pen &d) { d.circle(50, 50, 36, kBlue); d.line(50, 46, 50, 68, 9); d.circle(50, 32, 3, d.ink.line, 4); };
    m["language"] = [](Pen &d) {
        d.circle(50, 50, 36, kBlue);
        QPainterPath meridian;
        // Same centre and height as the globe, so the ellipse meets the rim at the top and bottom.
        // Its fill is left out to keep the blue behind it.
        meridian.addEllipse(QPointF(50, 50), 15, 36);
        d.shape(meridian, {}, 5);
        d.line(14, 50, 86, 50, 5);
        // The ends of this line and the next are about 33.3 from the centre, within the rim's
        // stroke, which covers 32.5 to 39.5. Longer lines could show outside the globe.
        d.line(22, 32, 78, 32, 4);
        d.line(22, 68, 78, 68, 4);
    };
    // The body is drawn after the shackle and hides its ends: the legs reach down to y = 46 and
    // the body starts at 44.
    m["lock"] = [](Pen &d) { d.arc(50, 40, 16, 0, 180, 8); d.line(34, 40, 34, 46, 8); d.line(66, 40, 66, 46, 8); d.rect(22, 44, 56, 40, 10, kOrange); d.circle(50, 62, 4, d.ink.line, 3); };
    m["logout"] = [](Pen &d) { d.rect(16, 18, 40, 64, 8, d.ink.paper); d.line(44, 50, 84, 50, 8); d.arrowHead(86, 50, 0, 13, 8); };
    m["loopAll"] = [](Pen &d) { loopArrows(d); d.circle(50, 50, 6, kOrange, 3); };
    m["loopNone"] = [](Pen &d) { loopArrows(d); d.line(22, 82, 78, 18, 7, kRed); };
    m["loopOne"] = [](Pen &d) { loopArrows(d); d.text({30, 32, 40, 36}, "1", 26, d.ink.line); };
    m["mail"] = [](Pen &d) { d.rect(12, 24, 76, 52, 8, kYellow); d.polyline({{14, 28}, {50, 54}, {86, 28}}, 6); };
    m["metronome"] = [](Pen &d) { d.poly({{36, 16}, {64, 16}, {80, 86}, {20, 86}}, kPurple); d.line(50, 72, 68, 26, 6); d.circle(62, 42, 6, kYellow, 4); };
    // From 180 degrees, a span of 180 gives the lower half of the circle, a cup under the capsule.
    // Its lowest point is 46 + 24 = 70, where the stand begins.
    m["mic"] = [](Pen &d) { d.rect(36, 12, 28, 48, 14, kPink); d.arc(50, 46, 24, 180, 180, 6); d.line(50, 70, 50, 86, 6); d.line(36, 86, 64, 86, 6); };
    m["micOff"] = [](Pen &d) { d.rect(36, 12, 28, 48, 14, d.ink.paper); d.arc(50, 46, 24, 180, 180, 6); d.line(50, 70, 50, 86, 6); d.line(20, 18, 80, 84, 7, kRed); };
    m["mirror"] = [](Pen &d) { d.poly({{44, 20}, {44, 80}, {14, 80}}, kBlue); d.poly({{56, 20}, {56, 80}, {86, 80}}, d.ink.paper); d.line(50, 12, 50, 88, 3); };
    m["moneyOff"] = [](Pen &d) { d.circle(50, 50, 34, kYellow); d.text({16, 16, 68, 68}, "$", 44, d.ink.line); d.line(18, 18, 82, 82, 8, kRed); };
    m["movie"] = [](Pen &d) { d.rect(12, 30, 76, 52, 8, kPurple); d.poly({{12, 18}, {86, 12}, {88, 28}, {14, 32}}, d.ink.paper, 6); };
    m["music"] = [](Pen &d) { d.polyline({{38, 70}, {38, 22}, {76, 14}, {76, 62}}, 7); d.circle(30, 72, 10, kPink); d.circle(68, 64, 10, kPink); };
    m["mute"] = [](Pen &d) { d.poly({{14, 38}, {30, 38}, {50, 20}, {50, 80}, {30, 62}, {14, 62}}, kBlue); d.line(62, 38, 84, 62); d.line(84, 38, 62, 62); };
    m["note"] = [](Pen &d) { d.poly({{20, 14}, {66, 14}, {82, 30}, {82, 86}, {20, 86}}, kYellow); for (double y : {40.0, 54.0, 68.0}) d.line(32, y, 70, y, 5); };
    m["paste"] = [](Pen &d) { d.rect(20, 18, 60, 70, 8, kYellow); d.rect(36, 10, 28, 16, 5, d.ink.paper, 6); d.rect(32, 38, 36, 40, 4, d.ink.paper, 5); };
    m["pause"] = [](Pen &d) { d.rect(24, 18, 18, 64, 7, kOrange); d.rect(58, 18, 18, 64, 7, kOrange); };
    m["person"] = [](Pen &d) { d.circle(50, 34, 17, kYellow); QPainterPath b; b.moveTo(16, 86); b.cubicTo(18, 56, 82, 56, 84, 86); b.closeSubpath(); d.shape(b, kOrange); };
    m["pip"] = [](Pen &d) { d.rect(10, 20, 80, 60, 8, d.ink.paper); d.rect(48, 46, 34, 26, 5, kTeal, 5); };
    m["play"] = [](Pen &d) { d.poly({{28, 16}, {82, 50}, {28, 84}}, kOrange); };
    m["playlist"] = [](Pen &d) { for (double y : {24.0, 44.0, 64.0}) d.line(14, y, 58, y, 8); d.poly({{66, 52}, {88, 66}, {66, 80}}, kOrange, 5); };
    // Three corner squares leave the bottom right free for the two orange dots. An inner square of
    // 10 sits 9 in from the edge of its 28 frame, so it is centred: 9 + 10 + 9.
    m["qrCode"] = [](Pen &d) { for (auto c : {QPointF(14, 14), QPointF(58, 14), QPointF(14, 58)}) { d.rect(c.x(), c.y(), 28, 28, 4, d.ink.paper, 6); d.rect(c.x() + 9, c.y() + 9, 10, 10, 1, d.ink.line, 0); } d.rect(60, 60, 10, 10, 1, kOrange, 0); d.rect(76, 76, 10, 10, 1, kOrange, 0); };
    // sx and sy point from a corner towards the middle, so one formula draws all four brackets.
    // For (86, 14) they are -1 and 1, which gives (86, 32), (86, 14), (68, 14).
    m["qrScan"] = [](Pen &d) { for (auto c : {QPointF(14, 14), QPointF(86, 14), QPointF(14, 86), QPointF(86, 86)}) { const double sx = c.x() < 50 ? 1 : -1, sy = c.y() < 50 ? 1 : -1; d.polyline({{c.x(), c.y() + sy * 18}, c, {c.x() + sx * 18, c.y()}}, 7); } d.line(18, 50, 82, 50, 6, kRed); };
    m["refresh"] = [](Pen &d) { circleArrow(d, true); d.circle(50, 52, 8, kGreen, 4); };
    m["replay10"] = [](Pen &d) { circleArrow(d, false); d.text({20, 30, 60, 46}, "10", 26, d.ink.line); };
    // Subtracting the second circle makes the crescent one path, so the outline follows the inner
    // curve too. Painting a circle over the moon would leave a visible disc on the transparent
    // background.
    m["rest"] = [](Pen &d) { QPainterPath moon; moon.addEllipse(QPointF(48, 52), 32, 32); QPainterPath bite; bite.addEllipse(QPointF(66, 38), 26, 26); d.shape(moon.subtracted(bite), kYellow); d.text({58, 8, 36, 30}, "z", 26, d.ink.line); };
    m["restart"] = [](Pen &d) { d.line(22, 20, 22, 80, 9); d.poly({{80, 20}, {34, 50}, {80, 80}}, kOrange); };
    // The arc ends at 30 + 120 = 150 degrees, near (20.6, 23), which is where the head's tip is
    // placed. Move both together.
    m["rotate"] = [](Pen &d) { d.rect(30, 28, 40, 56, 6, kTeal); d.arc(50, 40, 34, 30, 120, 6); d.arrowHead(21, 23, 200, 10, 6); };
    m["settings"] = [](Pen &d) {
        QPainterPath gear;
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            // The 16 points go in pairs: i = 0, 1 lie at radius 38, i = 2, 3 at 30, and so on. Two
            // neighbours at the same radius form a flat edge, so the wheel gets four teeth.
            const double r = (i / 2) % 2 == 0 ? 38 : 30;
            const QPointF pt(50 + r * std::cos(a + M_PI / 16), 50 + r * std::sin(a + M_PI / 16));
            i ? gear.lineTo(pt) : gear.moveTo(pt);
        }
        gear.closeSubpath();
        d.shape(gear, kPurple, 6);
        d.circle(50, 50, 11, d.ink.paper, 6);
    };
    m["skipNext"] = [](Pen &d) { d.poly({{18, 20}, {62, 50}, {18, 80}}, kOrange); d.line(76, 20, 76, 80, 10); };
    m["sparkle"] = [](Pen &d) {
        twinkle(d, 44, 56, 34, kYellow, 6);
        twinkle(d, 78, 22, 14, kYellow, 5);
        twinkle(d, 80, 78, 9, kOrange, 4);
    };
    // The hub comes after the needle so that it covers the needle's lower end.
    m["speed"] = [](Pen &d) { d.arc(50, 62, 36, 0, 180, 8); d.line(50, 62, 72, 38, 7, kRed); d.circle(50, 62, 7, kOrange, 4); };
    m["star"] = [](Pen &d) { d.star(50, 52, 40, kYellow); };
    m["starOutline"] = [](Pen &d) { d.star(50, 52, 40, d.ink.paper); };
    m["tapTempo"] = [](Pen &d) { d.circle(50, 56, 28, kPink); d.arc(50, 56, 40, 40, 100, 5); d.line(50, 44, 50, 68, 6); };
    m["teacher"] = [](Pen &d) { d.rect(8, 14, 56, 40, 4, kGreen, 6); d.circle(74, 48, 12, kYellow, 6); QPainterPath b; b.moveTo(54, 88); b.cubicTo(56, 64, 92, 64, 94, 88); b.closeSubpath(); d.shape(b, kOrange, 6); };
    m["timer"] = [](Pen &d) { d.circle(50, 56, 32, d.ink.paper); d.line(42, 14, 58, 14, 8); d.line(50, 56, 50, 36, 7, kOrange); };
    m["trash"] = [](Pen &d) { d.poly({{24, 30}, {76, 30}, {70, 86}, {30, 86}}, kPink); d.line(16, 26, 84, 26, 8); d.line(40, 16, 60, 16, 8); };
    // The handles are the left half of one circle and the right half of another, drawn before the
    // cup so that the cup lies over them.
    m["trophy"] = [](Pen &d) { d.arc(24, 36, 12, 90, 180, 6); d.arc(76, 36, 12, 270, 180, 6); d.poly({{24, 18}, {76, 18}, {70, 48}, {50, 60}, {30, 48}}, kYellow); d.line(50, 60, 50, 74, 8); d.rect(30, 74, 40, 12, 4, kOrange, 6); };
    // Unlike in lock, the shackle is moved 12 to the right and has a leg on that side only. Its
    // left end stops at y = 36, above the body's top at 44, and so hangs open.
    m["unlock"] = [](Pen &d) { d.arc(62, 36, 16, 0, 180, 8); d.line(78, 36, 78, 46, 8); d.rect(22, 44, 56, 40, 10, kGreen); d.circle(50, 62, 4, d.ink.line, 3); };
    // Both waves run from -50 to 50 degrees, evenly about 3 o'clock, and share one centre, so they
    // stay parallel.
    m["volume"] = [](Pen &d) { d.poly({{14, 38}, {30, 38}, {50, 20}, {50, 80}, {30, 62}, {14, 62}}, kBlue); d.arc(52, 50, 16, -50, 100, 6); d.arc(52, 50, 30, -50, 100, 6); };
    m["warning"] = [](Pen &d) { d.poly({{50, 12}, {90, 84}, {10, 84}}, kYellow); d.line(50, 38, 50, 60, 9); d.circle(50, 72, 3, d.ink.line, 4); };
    m["youtube"] = [](Pen &d) { d.rect(8, 24, 84, 54, 18, kRed); d.poly({{42, 38}, {62, 51}, {42, 64}}, d.ink.paper, 5); };
    return m;
}

// The single-colour icons by name, looked up for PALVO_LINE_ICON_LIST. A key may also occur among
// the coloured icons, as "back" does, since the two maps and output folders are separate. The
// result counts by its alpha alone, so a drawing can't separate parts by colour. Painting with the
// transparent paper over black changes nothing; a hole has to be cut out of the path.
std::map<std::string, Drawing> lineDrawings()
{
    std::map<std::string, Drawing> m;
    m["arrowDown"] = [](Pen &d) { d.line(50, 16, 50, 80, 10); d.polyline({{26, 58}, {50, 82}, {74, 58}}, 10); };
    m["back"] = [](Pen &d) { d.polyline({{60, 20}, {30, 50}, {60, 80}}, 10); };
    // A key pointing left with a cross in it: removes the last digit.
    m["backspace"] = [](Pen &d) {
        // The first point is repeated at the end to close the outline, which a polyline does not
        // do by itself.
        d.polyline({{36, 22}, {88, 22}, {88, 78}, {36, 78}, {10, 50}, {36, 22}}, 8);
        d.line(50, 38, 72, 62, 8);
        d.line(72, 38, 50, 62, 8);
    };
    m["check"] = [](Pen &d) { d.polyline({{20, 52}, {40, 72}, {80, 30}}, 10); };
    m["close"] = [](Pen &d) { d.line(24, 24, 76, 76, 10); d.line(76, 24, 24, 76, 10); };
    m["dragHandle"] = [](Pen &d) { for (double y : {36.0, 50.0, 64.0}) d.line(20, y, 80, y, 8); };
    m["expandMore"] = [](Pen &d) { d.polyline({{22, 38}, {50, 66}, {78, 38}}, 10); };
    m["forward"] = [](Pen &d) { d.polyline({{40, 20}, {70, 50}, {40, 80}}, 10); };
    m["fullscreen"] = [](Pen &d) {
        d.polyline({{16, 36}, {16, 16}, {36, 16}}, 9); d.polyline({{64, 16}, {84, 16}, {84, 36}}, 9);
        d.polyline({{84, 64}, {84, 84}, {64, 84}}, 9); d.polyline({{36, 84}, {16, 84}, {16, 64}}, 9);
    };
    m["fullscreenExit"] = [](Pen &d) {
        // The brackets of fullscreen turned inwards: the end points stay at (16, 36) and (36, 16),
        // while the corner between them moves from (16, 16) to (36, 36). The other three change
        // likewise.
        d.polyline({{16, 36}, {36, 36}, {36, 16}}, 9); d.polyline({{64, 16}, {64, 36}, {84, 36}}, 9);
        d.polyline({{84, 64}, {64, 64}, {64, 84}}, 9); d.polyline({{36, 84}, {36, 64}, {16, 64}}, 9);
    };
    // Filled without a stroke, so a dot is exactly 14 units across; an outline would add to that.
    m["more"] = [](Pen &d) { for (double y : {22.0, 50.0, 78.0}) d.circle(50, y, 7, d.ink.line, 0); };
    m["inbox"] = [](Pen &d) {
        d.rect(14, 16, 72, 68, 8, QColor(), 9);
        d.polyline({{14, 58}, {34, 58}, {40, 68}, {60, 68}, {66, 58}, {86, 58}}, 8);
    };
    m["queueMusic"] = [](Pen &d) {
        for (double y : {24.0, 42.0}) d.line(14, y, 58, y, 9);
        // This line is shorter than the two above to make room for the note's head, whose left
        // edge is at 64 - 11 = 53.
        d.line(14, 60, 42, 60, 9);
        d.polyline({{74, 70}, {74, 20}, {90, 20}}, 8);
        d.circle(64, 72, 11, d.ink.line, 0);
    };
    m["place"] = [](Pen &d) {
        QPainterPath pin;
        pin.moveTo(50, 92);
        pin.cubicTo(40, 74, 20, 58, 20, 38);
        // The curve before it ends at (20, 38), which is the arc's 180-degree point, so no extra
        // edge appears. The span of -180 goes over the top to (80, 38), where the next curve
        // starts.
        pin.arcTo(QRectF(20, 8, 60, 60), 180, -180);
        pin.cubicTo(80, 58, 60, 74, 50, 92);
        QPainterPath hole;
        hole.addEllipse(QPointF(50, 38), 11, 11);
        // The hole is cut from the pin so that its pixels keep an alpha of 0 and the background
        // shows through after tinting.
        d.shape(pin.subtracted(hole), d.ink.line, 0);
    };
    m["smartDisplay"] = [](Pen &d) {
        QPainterPath screen;
        screen.addRoundedRect(QRectF(8, 20, 84, 60), 14, 14);
        QPainterPath play;
        play.addPolygon(QPolygonF({QPointF(40, 36), QPointF(64, 50), QPointF(40, 64)}));
        play.closeSubpath();
        // The triangle is a real opening in the screen, for the same reason as the pin's hole in
        // "place".
        d.shape(screen.subtracted(play), d.ink.line, 0);
    };
    m["swapHoriz"] = [](Pen &d) {
        d.line(16, 34, 82, 34, 8);
        // The tip lies 2 units beyond the shaft's end at 82; the lower arrow repeats this to the
        // left, with 18 and 16.
        d.arrowHead(84, 34, 0, 16, 8);
        d.line(84, 66, 18, 66, 8);
        d.arrowHead(16, 66, 180, 16, 8);
    };
    return m;
}

// 64 friendly faces: 8 animal kinds x 8 colours.
void paintAvatar(QPainter &p, int index)
{
    static const QColor colours[8] = {kOrange, kYellow, kGreen, kPink, kBlue, kPurple, kTeal, QColor(0xC4, 0xB5, 0xA3)};
    // `index` must be in 0..63: the remainder picks the colour and the quotient the animal. 19
    // gives colour 3 (pink) and kind 2 (bunny). Changing the order of either list changes which
    // picture a number stands for.
    const QColor body = colours[index % 8];
    const int kind = index / 8;
    const Ink ink{QColor(0x4A, 0x3A, 0x2A), Qt::white, body, body.darker(130)};
    Pen d(p, ink);
    // The backdrop fills the whole grid and has no outline, as a stroke on this circle would be
    // cut off at the canvas edge.
    p.setPen(Qt::NoPen);
    p.setBrush(body.lighter(135));
    p.drawEllipse(QRectF(0, 0, 100, 100));
    const QColor inner = body.lighter(115);
    // Ears, feelers and crest come before the head so that the head covers their lower ends. The
    // bunny's ears, for example, reach down to y = 40, while the head's top is at 26.
    switch (kind) {
    case 0: d.poly({{22, 40}, {26, 12}, {44, 30}}, body, 4); d.poly({{78, 40}, {74, 12}, {56, 30}}, body, 4); break; // cat
    case 1: d.circle(28, 30, 11, body, 4); d.circle(72, 30, 11, body, 4); break;                                      // bear
    case 2: d.rect(30, 4, 12, 36, 6, body, 4); d.rect(58, 4, 12, 36, 6, body, 4); break;                              // bunny
    case 3: d.circle(24, 32, 15, body, 4); d.circle(76, 32, 15, body, 4); break;                                      // mouse
    case 4: d.poly({{20, 46}, {22, 10}, {46, 30}}, ink.accent2, 4); d.poly({{80, 46}, {78, 10}, {54, 30}}, ink.accent2, 4); break; // fox
    case 5: d.rect(14, 36, 14, 34, 7, ink.accent2, 4); d.rect(72, 36, 14, 34, 7, ink.accent2, 4); break;               // dog
    case 6: d.line(40, 28, 34, 8, 4); d.line(60, 28, 66, 8, 4); d.circle(34, 8, 5, kYellow, 3); d.circle(66, 8, 5, kYellow, 3); break; // bug
    default: d.poly({{36, 28}, {50, 6}, {64, 28}}, kYellow, 4); break;                                                 // bird
    }
    // The face goes on in layers: head, lighter muzzle, eyes, mouth. Moving the head further down
    // would paint over the rest.
    d.circle(50, 56, 30, body, 4);
    d.circle(50, 64, 12, inner, 0);
    d.circle(40, 52, 4, ink.line, 0);
    d.circle(60, 52, 4, ink.line, 0);
    // From 200 to 340 degrees the arc passes through the bottom of its circle, which makes a
    // smile.
    d.arc(50, 62, 7, 200, 140, 3);
    // The beak belongs to the bird, the default case above, and is drawn last so that it lies over
    // the mouth.
    if (kind == 7)
        d.poly({{45, 60}, {55, 60}, {50, 68}}, kOrange, 0);
}

QColor lineColourFor(bool dark) { return dark ? QColor(0xFF, 0xF6, 0xE8) : QColor(0x4A, 0x3A, 0x2A); }

// Writes one PNG and notes its relative path in `files`. That path serves both as the place below
// `root` and as the entry in the resource list, and it is added after a successful write, so the
// list names no file that failed.
bool save(const QImage &image, const QString &root, const QString &relative, QStringList &files)
{
    const QString path = root + QLatin1Char('/') + relative;
    // The folders are made on demand. If that fails, the save below fails too and the caller gets
    // false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG"))
        return false;
    files << relative;
    return true;
}

QImage paintOne(const Drawing &drawing, const Ink &ink)
{
    QImage image(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn with
    // transparency.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 0..100 grid to the canvas: the factor is 1.28, so grid point 50 lands on pixel 64
    // and a stroke of 7 becomes about 9 pixels. The drawings need no change when kCanvas does.
    p.scale(kCanvas / 100.0, kCanvas / 100.0);
    Pen pen(p, ink);
    drawing(pen);
    return image;
}

} // namespace

// Paints the coloured icons, the line icons and the avatars in turn, collecting their paths, and
// writes the resource list last. A wrong call returns 2, and a missing drawing or failed write
// returns 1 before the list is complete, so a build step can stop on it.
int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, which is when Qt picks its platform
    // plugin. "offscreen" lets the program run without a display, while the application object is
    // still needed for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is built, because QGuiApplication takes the options it knows
    // out of argc and argv.
    if (argc < 2) {
        QTextStream(stderr) << "usage: palvo_icon_painter <output folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QStringList files;

    const auto full = fullColourDrawings();
    const auto lines = lineDrawings();
    // X turns a list entry into a quoted string, so the names come from the shared list and need
    // no second copy here.
    const std::vector<std::string> iconNames = {
#define X(name) #name,
        PALVO_ICON_LIST(X)
#undef X
    };
    const std::vector<std::string> lineNames = {
#define X(name) #name,
        PALVO_LINE_ICON_LIST(X)
#undef X
    };

    for (const auto &name : iconNames) {
        const auto it = full.find(name);
        // A name without a drawing ends the run here, not later as an icon missing at run time.
        if (it == full.end()) {
            QTextStream(stderr) << "no drawing for icon " << name.c_str() << "\n";
            return 1;
        }
        const QString file = QString::fromStdString(iconFileName(name)) + QStringLiteral(".png");
        // The same drawing is run for both themes; only the ink differs. The dark one has cream
        // lines on dark brown faces, the light one brown lines on white.
        for (bool dark : {false, true}) {
            const Ink ink{lineColourFor(dark), dark ? QColor(0x3A, 0x2E, 0x22) : QColor(Qt::white), kOrange, kYellow};
            if (!save(paintOne(it->second, ink), out, QStringLiteral("assets/icons/%1/%2").arg(dark ? "dark" : "light", file), files))
                return 1;
        }
    }
    for (const auto &name : lineNames) {
        const auto it = lines.find(name);
        if (it == lines.end()) {
            QTextStream(stderr) << "no drawing for line icon " << name.c_str() << "\n";
            return 1;
        }
        // Drawn black: the views tint every pixel and keep only the alpha.
        const Ink ink{Qt::black, Qt::transparent, Qt::black, Qt::black};
        const QString file = QString::fromStdString(iconFileName(name)) + QStringLiteral(".png");
        if (!save(paintOne(it->second, ink), out, QStringLiteral("assets/icons/line/") + file, files))
            return 1;
    }
    for (int i = 0; i < 64; ++i) {
        QImage image(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(kCanvas / 100.0, kCanvas / 100.0);
        paintAvatar(p, i);
        // The painter has to finish before the image is saved, since it is still in scope at that
        // point.
        p.end();
        // The number is padded to two digits, so 7 becomes 07.png and the last file is 63.png.
        if (!save(image, out, QStringLiteral("assets/icons/profile/%1.png").arg(i, 2, 10, QLatin1Char('0')), files))
            return 1;
    }

    // The list belongs directly in the output folder, because the resource compiler resolves its
    // relative entries from there. With the prefix "/", an avatar is reached as
    // :/assets/icons/profile/07.png.
    QFile qrc(out + QStringLiteral("/palvo_icons.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream s(&qrc);
    s << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const QString &f : files)
        s << "    <file>" << f << "</file>\n";
    s << "  </qresource>\n</RCC>\n";
    return 0;
}
