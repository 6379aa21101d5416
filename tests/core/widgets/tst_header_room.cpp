// A header row that gives its title the room: real kit buttons taking their
// short forms as the row narrows, and back as it widens.
#include "core/labels/label.h"
#include "core/labels/ruby_text_block.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/header_room.h"
#include "core/widgets/labeled_icon_button.h"

#include <QHBoxLayout>
#include <QTest>

namespace {

struct Header
{
    QWidget row;
    ElidedLabel *title = new ElidedLabel(&row);
    LabeledIconButtonRow *first = new LabeledIconButtonRow(Labels::lblNewPlaylist, [] {}, &row);
    LabeledIconButtonRow *second = new LabeledIconButtonRow(Labels::lblAdd, [] {}, &row);
    QList<bool> shortForms{false, false};
    int changes = 0;
    int fullWidth = 0;

    // `reported`: the share of its real saving a part names (a chip's guess may fall short).
    explicit Header(double reported = 1)
    {
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(16, 8, 8, 8);
        title->setFont(QFont(title->font().family(), 19, QFont::Black));
        title->setFullText(QStringLiteral("Entraînement du mercredi"));
        layout->addWidget(title);
        layout->addStretch(1);
        layout->addWidget(first);
        layout->addWidget(second);
        fullWidth = layout->sizeHint().width();
        const auto part = [this, reported](LabeledIconButtonRow *button, int index) {
            return HeaderRoom::Part{[button, reported] { return int(button->shortFormSaving() * reported); },
                                    [this, button, index](bool s) {
                                        shortForms[index] = s;
                                        ++changes;
                                        button->setShortForm(s);
                                    }};
        };
        new HeaderRoom(&row, {part(first, 0), part(second, 1)});
    }
    bool titleWhole() const { return title->text() == title->fullText(); }
    // Everything the row will do on its own has been done.
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

class TestHeaderRoom : public QObject
{
    Q_OBJECT
private slots:
    void shortFormsInTurn_data()
    {
        // The row is narrower than its full width by byA halves of the first part's
        // saving, byB halves of the second's and `extra` pixels.
        QTest::addColumn<int>("byA");
        QTest::addColumn<int>("byB");
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("firstShort");
        QTest::addColumn<bool>("secondShort");
        QTest::addColumn<bool>("titleWhole");
        QTest::newRow("room for all") << 0 << 0 << -20 << false << false << true;
        QTest::newRow("short of half the first's words") << 1 << 0 << 0 << true << false << true;
        QTest::newRow("short of more than the first gives") << 2 << 1 << 0 << true << true << true;
        QTest::newRow("short even with both") << 2 << 2 << 60 << true << true << false;
    }
    void shortFormsInTurn()
    {
        QFETCH(int, byA);
        QFETCH(int, byB);
        QFETCH(int, extra);
        QFETCH(bool, firstShort);
        QFETCH(bool, secondShort);
        QFETCH(bool, titleWhole);
        Header h;
        const int a = h.first->shortFormSaving();
        const int b = h.second->shortFormSaving();
        QVERIFY(a > 20 && b > 20);
        h.row.resize(h.fullWidth - byA * a / 2 - byB * b / 2 - extra, 60);
        h.row.show();
        QTRY_COMPARE(h.shortForms, (QList<bool>{firstShort, secondShort}));
        h.settle();
        const int changes = h.changes;
        h.settle();
        QCOMPARE(h.changes, changes); // it rests: no flipping back and forth
        QCOMPARE(h.shortForms, (QList<bool>{firstShort, secondShort}));
        QCOMPARE(h.titleWhole(), titleWhole);
        QCOMPARE(h.first->toolTip().isEmpty(), !firstShort); // the words stay at hand
    }

    // A part whose short form gives back more than it says must not make the row
    // take it back at the same width, only to need it short again.
    void restsWhenAPartMisjudgesItsSaving()
    {
        Header h(0.25);
        h.row.resize(h.fullWidth - h.first->shortFormSaving() / 2, 60);
        h.row.show();
        QTRY_COMPARE(h.shortForms, (QList<bool>{true, false}));
        h.settle();
        QCOMPARE(h.changes, 1);
        QVERIFY(h.titleWhole());
    }

    void widerAgainBringsTheWordsBack()
    {
        Header h;
        h.row.resize(h.fullWidth - h.first->shortFormSaving() - h.second->shortFormSaving() / 2, 60);
        h.row.show();
        QTRY_COMPARE(h.shortForms, (QList<bool>{true, true}));
        h.row.resize(h.fullWidth + 20, 60);
        QTRY_COMPARE(h.shortForms, (QList<bool>{false, false}));
        h.settle();
        QVERIFY(h.titleWhole());
        QCOMPARE(h.changes, 4);
    }
};

QTEST_MAIN(TestHeaderRoom)
#include "tst_header_room.moc"
