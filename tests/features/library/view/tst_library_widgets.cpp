/*
 * Drives the library's widgets with real Qt events and checks both what they show and what reaches
 * the database. Tests that need translated texts or an edit lock build a Window, and those that
 * store something use a database fixture and read it back with SQL. Picture loading, adding and
 * network replies finish later through the event loop, so the tests wait for a signal or poll
 * before they check. What a data function puts in its rows is what the test of the same name
 * expects.
 */
#include "../library_test_support.h"
#include "video_site_stub.h"

#include "core/media/media_types.h"
#include "features/library/model/video_site_client.h"
#include "features/library/library_providers.h"
#include "features/library/view/drop_target_area.h"
#include "features/library/view/playlist_create_dialog.h"
#include "features/library/view/playlist_tiles.h"
#include "features/library/view/rotated_video_thumb.h"
#include "features/library/view/youtube_add_dialog.h"
#include "features/startup/view/progress_spinner.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/dialog_route.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/kit_services.h"

#include "core/widgets/modal_barrier.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// An edit lock held in memory. Tests set the flag directly; toggle flips it and calls done before
// returning, and done may be empty, which is why it is tested first.
class FixedLock : public EditLock
{
public:
    bool locked = false;
    bool isLocked() const override { return locked; }
    void toggle(StoreDone done = {}) override
    {
        locked = !locked;
        if (done)
            done(std::monostate());
    }
};

// A window with the English catalogue, and an edit lock for its widgets.
struct Window
{
    MemoryAppLocaleStore store{QStringLiteral("en")};
    LocaleController controller{store};
    FixedLock lock;
    // Members are destroyed in reverse order, so root and the widgets under it go first, while the
    // lock and the controller are still alive. Keep root last.
    QWidget root;
    Window()
    {
        controller.restore().waitForFinished();
        installLocalizations(&root, &controller);
        root.resize(600, 600);
        root.show();
    }
};

// Plays a drag onto the target as enter followed by drop, both with the same data. sendEvent runs
// the handlers before it returns, and the events do not own the mime data, so it can be deleted at
// the end; what the drop starts may still be running then.
void drop(QWidget *target, const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    delete mime;
}

// The alert laid over a window (the edit-lock notice).
ModalBarrier *openNotice()
{
    // Looks through every top-level window, and gives nullptr when no barrier is visible, so a
    // caller can poll until the notice appears.
    for (QWidget *w : QApplication::topLevelWidgets())
        for (ModalBarrier *b : w->findChildren<ModalBarrier *>())
            if (b->isVisible())
                return b;
    return nullptr;
}

} // namespace

class TestLibraryWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thumbTurnsByStoredRotation_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QColor>("top");
        // The stored number counts clockwise quarter turns and wraps at four. 5 leaves one turn,
        // which brings the red left edge to the top; 4 leaves none, so blue stays; 2 brings up the
        // green bottom.
        QTest::newRow("5: one quarter turn") << 5 << QColor(Qt::red);
        QTest::newRow("4: unturned") << 4 << QColor(Qt::blue);
        QTest::newRow("2: half turn") << 2 << QColor(Qt::green);
    }
    void thumbTurnsByStoredRotation()
    {
        QFETCH(int, rotation);
        QFETCH(QColor, top);
        DbFixture f;
        QVERIFY(f.open());
        // The rotation is stored before the stream is opened, and the thumb is made only once the
        // stream has a value, so the expected turn is known from the start.
        QVERIFY(RawDb(f.path()).exec(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (1, 'a', 'local');"
                                                    "INSERT INTO video_states (video_id, rotation) VALUES (1, %1);")
                                         .arg(rotation)));
        VideoRotationsStream rotations(*f.db);
        QTRY_VERIFY(rotations.hasValue());
        // Blue on top, red on the left, green at the bottom, yellow on the right.
        QImage picture(40, 40, QImage::Format_RGB32);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // Each pixel takes the colour of its nearest side, which gives four triangles
                // meeting in the middle. For (20, 2) the distances are 2, 19, 37 and 20, so index
                // 0 wins: blue. On a diagonal, min_element keeps the earlier side.
                const int d[] = {y, 39 - x, 39 - y, x}; // distance to top, right, bottom, left
                const int side = int(std::min_element(d, d + 4) - d);
                picture.setPixelColor(x, y, QList<QColor>{Qt::blue, Qt::yellow, Qt::green, Qt::red}[side]);
            }
        QTemporaryDir dir;
        const QString path = dir.filePath("t.png");
        QVERIFY(picture.save(path));
        auto *placeholder = new QWidget;
        RotatedVideoThumb thumb(1, path, placeholder, &rotations);
        thumb.resize(40, 40);
        thumb.show();
        QTRY_VERIFY(!thumb.showsPlaceholder());
        // The sample lies halfway along the top edge, well away from the diagonals where two
        // colours meet, so it shows one side's colour whichever way the picture is turned.
        QCOMPARE(thumb.grab().toImage().pixelColor(20, 2), top);
        QVERIFY(placeholder->isHidden());
    }

    void thumbShowsThePlaceholderWithoutAPicture_data()
    {
        QTest::addColumn<QString>("path");
        // Three ways to have no picture: no path at all, a path to nothing, and a file that exists
        // but cannot be decoded, here this source file.
        QTest::newRow("absent") << QString();
        QTest::newRow("file gone") << "/nonexistent/gone.jpg";
        QTest::newRow("not an image") << QString::fromUtf8(__FILE__);
    }
    void thumbShowsThePlaceholderWithoutAPicture()
    {
        QFETCH(QString, path);
        auto *placeholder = new QWidget;
        // A null string in the row stands for a missing path and becomes nullopt; the other rows
        // pass their path on. The thumb also has to work without a rotation stream.
        RotatedVideoThumb thumb(1, path.isNull() ? std::nullopt : std::optional<QString>(path), placeholder, nullptr);
        QSignalSpy loaded(&thumb, &RotatedVideoThumb::pictureLoaded);
        thumb.resize(30, 30);
        thumb.show();
        // The signal comes once even when there is no picture. Without this wait the checks below
        // could pass merely because loading had not ended yet.
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(thumb.showsPlaceholder());
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->geometry(), thumb.rect());
    }

    void dropsAddOnlyMediaFiles()
    {
        Window w;
        LibraryFixture l;
        auto *area = new DropTargetArea(1, new QWidget, *l.repo, &w.lock, &w.root);
        area->resize(300, 300);
        area->show();
        QSignalSpy added(area, &DropTargetArea::added);
        int tips = 0;
        area->setFirstUploadTip([&] { ++tips; });

        // Neither name has a media extension, one having no dot at all. The drop must also end the
        // dragging state.
        drop(area, {l.source("notes.txt", "n"), l.source("readme", "r")});
        QVERIFY(!area->isDragging());

        // A mixed drop keeps the media file and leaves out the rest, so the message counts 1. The
        // extension is matched in any case and is cut from the title: Moves.MOV becomes Moves.
        drop(area, {l.source("Moves.MOV", "m"), l.source("notes.txt", "n")});
        QVERIFY(added.wait(10000));
        QCOMPARE(added[0][1].toString(), QStringLiteral("Added 1"));
        QCOMPARE(l.text("SELECT title FROM videos"), QStringLiteral("Moves"));

        // Under the edit lock: only the notice, nothing added.
        w.lock.locked = true;
        drop(area, {l.source("more.mp4", "more")});
        QTRY_VERIFY(openNotice() != nullptr);
        QVERIFY(openNotice()->findChild<QLabel *>() != nullptr);
        openNotice()->finish();
        w.lock.locked = false;
        // A refused drop sends no signal to wait for, so an allowed one follows it. If an earlier
        // drop had wrongly started an add, its signal would raise the count checked next.
        drop(area, {l.source("last.mp4", "last")});
        QVERIFY(added.wait(10000));
        // Neither the non-media drop nor the locked one ran an add.
        QCOMPARE(added.size(), 2);
        QCOMPARE(added[1][1].toString(), QStringLiteral("Added 1"));
        QCOMPARE(l.text("SELECT title FROM videos ORDER BY id"), QStringLiteral("Moves;last"));
        // The area runs the callback after every drop that added something, not just the first
        // one: two such drops, two calls.
        QCOMPARE(tips, 2);
        // A drop of a known file adds nothing: its message, and no tip.
        drop(area, {l.source("again.mp4", "last")});
        QVERIFY(added.wait(10000));
        // The file has a new name but the same contents as last.mp4, so files are told apart by
        // content, and the message gives the title already stored instead of the new name.
        QCOMPARE(added[2][1].toString(), QStringLiteral("Already added: last"));
        QCOMPARE(tips, 2);
    }

    // Sends only enter and leave, with no drop. The file is never created, as its name is enough
    // to show the card.
    void dragShowsTheDropCard()
    {
        Window w;
        LibraryFixture l;
        DropTargetArea area(1, new QWidget, *l.repo, &w.lock, &w.root);
        area.resize(200, 200);
        area.show();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/x.mp4")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&area, &enter);
        QVERIFY(area.isDragging());
        const QList<QLabel *> labels = area.findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *label) { return label->isVisible() && label->text() == "Drop videos here"; }));
        QDragLeaveEvent leave;
        QApplication::sendEvent(&area, &leave);
        QVERIFY(!area.isDragging());
    }

    void playlistDialogSavesATrimmedNameAndColour()
    {
        Window w;
        PlaylistCreateDialog dialog(&w.root);
        dialog.show();
        QCOMPARE(dialog.chosenColor(), 0xFFFF8FA3u);
        // A name of nothing but spaces counts as empty: saving leaves the dialog open and without
        // a result.
        dialog.nameField()->setText("   ");
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.result().has_value());
        // Choosing a swatch must release the one chosen before, since the playlist has a single
        // colour.
        QTest::mouseClick(dialog.swatches().at(3), Qt::LeftButton);
        QVERIFY(dialog.swatches().at(3)->isChosen() && !dialog.swatches().at(0)->isChosen());
        dialog.nameField()->setText("  Jazz steps ");
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        // Only the outer spaces go; the one inside the name stays. The colour is an ARGB value
        // whose opaque alpha makes it too large for a signed 32-bit integer, so it is kept as
        // qint64.
        QCOMPARE(dialog.result(), (PlaylistCreateResult{"Jazz steps", qint64(0xFF94D82D)}));
    }

    // Opened from a page, the dialog lies over the window, sized to its content:
    // title, field, colour label, swatches and both actions whole inside it, the
    // field focused. On a short window only the body scrolls; the actions stay.
    void playlistDialogShowsEveryPartOverTheWindow_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("tall window") << 700 << false;
        QTest::newRow("short window") << 200 << true;
    }
    void playlistDialogShowsEveryPartOverTheWindow()
    {
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        Window w;
        w.root.resize(900, height);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // Made on the heap because it deletes itself on closing; a dialog on the stack would be
        // destroyed twice.
        auto *dialog = new PlaylistCreateDialog(&w.root);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        openOverWindow(dialog, int(dialog->maxWidth()));
        QTRY_VERIFY(dialog->nameField()->hasFocus());
        QVERIFY(!dialog->isWindow());
        const QRect inWindow(dialog->mapTo(&w.root, QPoint(0, 0)), dialog->size());
        QVERIFY(w.root.rect().contains(inWindow));
        QVERIFY(dialog->width() <= 380);
        // What a widget shows of itself once the widgets around it cut it.
        const auto shown = [dialog](QWidget *part) {
            QRect r(part->mapTo(dialog, QPoint(0, 0)), part->size());
            const QRect full = r;
            // Cuts the rectangle by each ancestor below the dialog. A part 40 high of which a
            // scroll viewport shows 30 ends with r smaller than full, so it counts as not shown.
            // The part must be inside the dialog, or the walk never meets it and ends at a null
            // parent.
            for (QWidget *a = part->parentWidget(); a != dialog; a = a->parentWidget())
                r &= QRect(a->mapTo(dialog, QPoint(0, 0)), a->size());
            return part->isVisible() && r == full && dialog->rect().contains(full);
        };
        const QList<QPushButton *> actions = dialog->findChildren<QPushButton *>();
        // Both actions are checked at either height, since they must stay reachable while the body
        // scrolls. The exact count also means that swatches may not be QPushButtons.
        QCOMPARE(actions.size(), 2);
        for (QPushButton *action : actions)
            QVERIFY2(shown(action), qPrintable(action->text()));
        QCOMPARE(dialog->body()->verticalScrollBar()->isVisible(), scrolls);
        // On the short window the fields may rightly be scrolled out of sight, so the checks that
        // they are whole apply only to the tall one.
        if (scrolls)
            return;
        QVERIFY(shown(dialog->nameField()));
        QCOMPARE(dialog->nameField()->placeholderText(), QStringLiteral("Please type a name"));
        QStringList labels;
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            QVERIFY2(shown(label), qPrintable(label->text()));
            labels << label->text();
        }
        // findChildren gives siblings in the order they were added, so this fixes the order of the
        // texts and also that no other label exists.
        QCOMPARE(labels, (QStringList{"New Playlist", "Color"}));
        for (ColorSwatch *swatch : dialog->swatches())
            QVERIFY(shown(swatch));
        QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
        QTRY_VERIFY(!w.root.findChild<ModalBarrier *>());
    }

    // A card's name takes at most two lines; a longer one ends in "…".
    void cardNamesEndAfterTwoLines()
    {
        QFont font;
        font.setPointSizeF(15);
        font.setWeight(QFont::Black);
        const QString five = QStringLiteral("Steps for the whole family to practise every evening after dinner, "
                                            "one after the other, slowly first and then at full speed");
        const int width = 150;
        // Makes sure the sample is long enough: if it did not need at least five lines at this
        // width and font, the cut to two would hardly be tested.
        QVERIFY(QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, five).height()
                >= 5 * QFontMetrics(font).lineSpacing());
        const QStringList lines = elidedLines(five, font, width, 2);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(five.startsWith(lines.first()), qPrintable(lines.first()));
        QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
        for (const QString &line : lines)
            QVERIFY(QFontMetrics(font).horizontalAdvance(line) <= width);
        // A text that fits comes back as one line, without an ellipsis and without an empty second
        // line.
        QCOMPARE(elidedLines(QStringLiteral("Jazz"), font, width, 2), QStringList{QStringLiteral("Jazz")});
    }

    // The eight swatches take as many lines as the width needs, none cut off.
    void playlistDialogSwatchesWrap_data()
    {
        QTest::addColumn<int>("perLine"); // swatches the width holds
        QTest::addColumn<int>("lines");
        // Eight swatches at 5 per line fill one line of 5 and one of 3; at 2 per line they need
        // four.
        QTest::newRow("one line") << 8 << 1;
        QTest::newRow("narrow dialog") << 5 << 2;
        QTest::newRow("very narrow") << 2 << 4;
    }
    void playlistDialogSwatchesWrap()
    {
        QFETCH(int, perLine);
        QFETCH(int, lines);
        Window w;
        PlaylistCreateDialog dialog(&w.root);
        dialog.show();
        SwatchFlow *flow = dialog.swatchFlow();
        const int d = dialog.swatches().first()->width(), gap = flow->spacing();
        // Room for perLine swatches plus a gap and half a swatch. With a diameter of 30 and a gap
        // of 10, five need 190 and six need 230; the width is 215, so exactly five fit.
        const int width = perLine * d + (perLine - 1) * gap + gap + d / 2; // not room for one more
        flow->resize(width, flow->heightForWidth(width));
        // Swatches on one line share their y, so the number of different values is the number of
        // lines.
        QSet<int> tops;
        for (ColorSwatch *swatch : dialog.swatches()) {
            QVERIFY(flow->rect().contains(swatch->geometry()));
            tops << swatch->y();
        }
        QCOMPARE(int(tops.size()), lines);
        QCOMPARE(dialog.swatches().first()->pos(), QPoint(0, 0)); // in their order, from the start
        // The swatch after a full line has to start the next one at the left edge. With eight per
        // line there is none, and the remainder 0 points back to the first swatch.
        QCOMPARE(dialog.swatches().at(perLine % 8)->x(), 0);
        QCOMPARE(dialog.swatches().last()->y(), *std::max_element(tops.begin(), tops.end()));
    }

    void videoSiteDialogKeepsErrorsInsideAndClosesOnSuccess()
    {
        Window w;
        DbFixture f;
        QVERIFY(f.open());
        VideoSiteStub stub;
        VideoSiteClient client({stub.url(), stub.url()}, 2000);
        VideoSiteAdder adder(*f.db, client, f.folders.applicationSupport() + "/thumbnails");
        YoutubeAddDialog dialog(adder, 1, &w.root);
        QSignalSpy added(&dialog, &YoutubeAddDialog::added);
        int tips = 0;
        dialog.setFirstUploadTip([&] { ++tips; });
        dialog.show();

        // Text without a link is refused during the click itself, so the error can be checked
        // without waiting.
        dialog.linkField()->setText("no link here");
        QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
        QCOMPARE(dialog.errorText(), QStringLiteral("We couldn't read that YouTube URL"));

        stub.oembed = {404, {}};
        dialog.linkField()->setText("https://youtu.be/dQw4w9WgXcQ");
        QTest::keyClick(dialog.linkField(), Qt::Key_Return);
        // The reply can only arrive through the event loop, which has not run since the key press,
        // so the busy state is certain to be seen here.
        QVERIFY(dialog.isBusy() && !dialog.linkField()->isEnabled());
        // Busy: the ring turns in the Add button, which shows no text meanwhile.
        QVERIFY(dialog.busyRing()->isVisible() && dialog.busyRing()->isSpinning());
        // The ring's geometry is relative to the button, while the button's is relative to its own
        // parent. Adding the button's position puts both in the same coordinates.
        QVERIFY(dialog.addButton()->geometry().contains(dialog.busyRing()->geometry().translated(dialog.addButton()->pos())));
        QVERIFY(dialog.addButton()->text().isEmpty());
        QTRY_COMPARE(dialog.errorText(), QStringLiteral("Video not found (it may be private or deleted)"));
        QVERIFY(!dialog.isBusy() && dialog.linkField()->isEnabled() && dialog.addButton()->isEnabled());
        QVERIFY(!dialog.busyRing()->isVisible());
        QCOMPARE(dialog.addButton()->text(), QStringLiteral("Add"));
        QCOMPARE(RawDb(f.path()).text("SELECT COUNT(*) FROM videos"), QStringLiteral("0"));

        // The link is not typed again: the failed try left it in the field, so changing the answer
        // and pressing Add is enough to retry.
        stub.oembed = {200, R"({"title":"Step"})"};
        QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
        QVERIFY(added.wait(10000));
        QCOMPARE(added[0][0].toString(), QStringLiteral("Added \"Step\""));
        QVERIFY(!dialog.isVisible());
        // Neither of the two failed tries ran the tip, only the add that succeeded.
        QCOMPARE(tips, 1);
    }

    void mediaExtensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("media");
        QTest::addColumn<bool>("audio");
        // Names are given in upper case to show that case does not matter, and the audio names
        // carry a second dot to show that only the last one starts the extension.
        for (const char *v : {"mp4", "mov", "mkv", "webm", "avi", "m4v", "flv", "wmv", "mpg", "mpeg", "ts", "3gp"})
            QTest::newRow(v) << QStringLiteral("Clip.%1").arg(QString::fromLatin1(v).toUpper()) << true << false;
        for (const char *a : {"mp3", "m4a", "aac", "wav", "flac", "ogg", "oga", "opus", "wma", "aiff", "aif", "mka", "weba"})
            QTest::newRow(a) << QStringLiteral("song.x.%1").arg(QString::fromLatin1(a).toUpper()) << true << true;
        QTest::newRow("text") << "notes.txt" << false << false;
        // The bare word is a file name, not an extension, and a dot in a folder's name says
        // nothing about the file inside it.
        QTest::newRow("no dot") << "mp4" << false << false;
        QTest::newRow("dot in folder only") << "/a.mp4/file" << false << false;
    }
    void mediaExtensions()
    {
        QFETCH(QString, name);
        QFETCH(bool, media);
        QFETCH(bool, audio);
        QCOMPARE(DropTargetArea::mediaPathsOf({QUrl::fromLocalFile("/in/" + name)}).size(), media ? 1 : 0);
        QCOMPARE(isAudioPath(name), audio);
        // mediaExtensionOf keeps the leading dot, while the picker's list has none, hence the cut.
        // Comparing with the same flag keeps the picker and the drop filter in agreement, so add a
        // new format to both.
        const QString ext = mediaExtensionOf(name).mid(1);
        QCOMPARE(kMediaPickerExtensions().contains(ext), media);
    }
};

QTEST_MAIN(TestLibraryWidgets)
#include "tst_library_widgets.moc"
