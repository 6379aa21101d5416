/*
 * Drags items around a list and a grid with simulated mouse events, then checks the new order, the
 * indexes carried by the moved signal and where the item settles. Each tile keeps its starting
 * index as its object name, so order() can still tell tiles apart after a move. drag() picks an
 * item by its current index and takes its target in the container's coordinates.
 */
#include "core/widgets/reorderable.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

QList<QWidget *> tiles(int n, QSize size)
{
    QList<QWidget *> out;
    for (int i = 0; i < n; ++i) {
        auto *b = new QPushButton(QString::number(i));
        b->setObjectName(QString::number(i));
        b->setFixedSize(size);
        out << b;
    }
    return out;
}

QStringList order(const ReorderableView &v)
{
    QStringList out;
    for (QWidget *w : v.items())
        out << w->objectName();
    return out;
}

// Press on an item, drag in steps to a point of the container, release there.
void drag(ReorderableView &view, int item, QPoint to)
{
    QWidget *w = view.items()[item];
    const QPoint start = w->rect().center();
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    // Taken before the first move, while the item is still in its slot.
    const QPoint from = w->mapTo(&view, start);
    for (int step = 1; step <= 10; ++step) {
        // Multiplying before dividing makes step 10 land exactly on `to`. The point is mapped back
        // into the item on every step because the item may itself be moving.
        const QPoint p = from + (to - from) * step / 10;
        // A move changes no button, hence NoButton, but must report the left one as held to count
        // as a drag.
        QMouseEvent move(QEvent::MouseMove, w->mapFrom(&view, p), w->mapToGlobal(w->mapFrom(&view, p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFrom(&view, to));
}

} // namespace

class TestReorderable : public QObject
{
    Q_OBJECT
private slots:
    void listDrops_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("targetRow");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first to third") << 0 << 2 << 2 << QStringList{"1", "2", "0", "3", "4"};
        QTest::newRow("last to first") << 4 << 0 << 0 << QStringList{"4", "0", "1", "2", "3"};
        QTest::newRow("past the end stays last") << 1 << 9 << 4 << QStringList{"0", "2", "3", "4", "1"};
    }
    void listDrops()
    {
        QFETCH(int, item);
        QFETCH(int, targetRow);
        QFETCH(int, to);
        QFETCH(QStringList, after);
        ReorderableList list(8);
        list.setItems(tiles(5, QSize(200, 40)));
        list.resize(200, 240);
        list.show();
        QSignalSpy moved(&list, &ReorderableView::moved);
        // Rows are 48 px apart (40 plus spacing 8), and 20 is mid-tile. Row 9 gives y = 452, far
        // below the 240 px list, and must end at the last index, 4.
        drag(list, item, QPoint(100, targetRow * 48 + 20));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toInt(), item);
        QCOMPARE(moved.first().at(1).toInt(), to);
        QCOMPARE(order(list), after);
        // Checked straight after the release, with no wait for an animation.
        QCOMPARE(list.items()[to]->geometry(), list.slotRect(to, 5)); // settled in its slot
        QVERIFY(!list.isDragging());
    }

    void gridDropsInTwoDimensions()
    {
        ReorderableGrid grid(QSize(100, 80), 10);
        grid.setItems(tiles(7, QSize(100, 80)));
        // Three columns need 3 * 100 + 2 * 10 = 320 px; a fourth would need 430.
        grid.resize(330, 300); // three columns
        grid.show();
        QCOMPARE(grid.columns(), 3);
        QSignalSpy moved(&grid, &ReorderableView::moved);
        // x = 215 is just right of column 1's tile, which starts at 110 and is 100 wide; the drop
        // still belongs to that column, and 1 * 3 + 1 = 4.
        drag(grid, 0, QPoint(165 + 50, 90 + 40)); // row 1, column 1 -> index 4
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(1).toInt(), 4);
        QCOMPARE(order(grid), (QStringList{"1", "2", "3", "4", "0", "5", "6"}));
        QCOMPARE(grid.items()[4]->geometry().topLeft(), QPoint(110, 90));
    }

    void aShortPressIsAClick()
    {
        ReorderableList list;
        list.setItems(tiles(3, QSize(200, 40)));
        list.resize(200, 200);
        list.show();
        QSignalSpy moved(&list, &ReorderableView::moved);
        auto *first = static_cast<QPushButton *>(list.items()[0]);
        QSignalSpy clicked(first, &QPushButton::clicked);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // A full drag that ends where it began must not emit moved.
        drag(list, 1, QPoint(100, 68)); // dropped on its own place
        QCOMPARE(moved.count(), 0);
        QCOMPARE(order(list), (QStringList{"0", "1", "2"}));
    }
};

QTEST_MAIN(TestReorderable)
#include "tst_reorderable.moc"
