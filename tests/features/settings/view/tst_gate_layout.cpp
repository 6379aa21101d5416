// The parental gate on a real X server: its keypad and actions keep their places
// when the wrong-answer line appears.
#include "features/settings/view/parental_gate.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {
// A failed QVERIFY2 returns from this helper alone. The test is marked as failed, but the caller
// carries on with its next line.
void click(QWidget &window, const QString &name)
{
    auto *button = window.findChild<QPushButton *>(name);
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}
} // namespace

class TestGateLayout : public QObject
{
    Q_OBJECT

private slots:
    // The wrong-answer line must not push the pad into the actions: the card grows.
    void gateKeepsItsPadInOrderAfterAWrongAnswer()
    {
        QWidget window;
        window.resize(1600, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The callable gives 0 each time, so the gate gets the same input on every run; the test
        // relies on 9 being a wrong answer to it.
        ParentalGateDialog *gate = ParentalGate::show(&window, {}, [] { return 0; });
        QVERIFY(gate);
        const auto boxes = [&] {
            QList<QRect> out;
            QStringList names;
            for (int d = 0; d <= 9; ++d)
                names << QStringLiteral("gateKey%1").arg(d);
            // The result's order matters to the code below: 0 to 9 are the digits, 10 is
            // backspace, 11 Cancel and 12 Confirm.
            names << "gateBackspace" << "gateCancel" << "gateConfirm";
            for (const QString &name : names) {
                auto *b = gate->findChild<QPushButton *>(name);
                out << QRect(b->mapTo(gate, QPoint(0, 0)), b->size());
            }
            return out;
        };
        // QRect::bottom() is top + height - 1, so touching rows give 1, not 0. A key at 100 with
        // height 48 ends at 147; the next at 156 gives a gap of 9.
        const auto rowGaps = [&](const QList<QRect> &r) { // keys 1, 4, 7, 0 and Cancel, top to bottom
            return QList<int>{r[4].top() - r[1].bottom(), r[7].top() - r[4].bottom(), r[0].top() - r[7].bottom(),
                              r[11].top() - r[0].bottom()};
        };
        const auto noOverlaps = [](const QList<QRect> &r) {
            for (int i = 0; i < r.size(); ++i)
                for (int j = i + 1; j < r.size(); ++j)
                    if (r[i].intersects(r[j]))
                        return false;
            return true;
        };
        QTRY_VERIFY(gate->isVisible());
        QApplication::processEvents();
        const QList<QRect> before = boxes();
        QVERIFY(noOverlaps(before));
        click(window, "gateKey9");
        click(window, "gateConfirm");
        QVERIFY(gate->isWrong());
        // The card may take its new height later than the click, so the boxes are measured after
        // it has grown.
        QTRY_VERIFY(gate->height() >= gate->sizeHint().height());
        QApplication::processEvents();
        const QList<QRect> after = boxes();
        QVERIFY(noOverlaps(after));
        QCOMPARE(rowGaps(after), rowGaps(before));
        // Confirm must still lie wholly inside the card, not pushed past its edge.
        QVERIFY(QRect(QPoint(0, 0), gate->size()).contains(after[12]));
    }

};

QTEST_MAIN(TestGateLayout)
#include "tst_gate_layout.moc"
