/*
 * Drives the library's widgets through real mouse and key events and checks what they draw, what
 * they store and where they navigate. Apart from the colour test, each test makes its own
 * PagesWorld on the stack, so the database, the lock and the recorders start fresh. Rows are
 * usually written with plain SQL first, then a profile is made active, then a page or a single
 * widget is shown. Answers from the database come through the event loop, so results that depend
 * on it are polled with the QTRY macros. Where nothing may happen, a test usually calls settle()
 * first, so that a late write or answer would already have landed.
 */
#include "pages_world.h"

#include "core/icons/icon_views.h"
#include "core/motion/entrance.h"
#include "features/library/view/playlist_grid.h"
#include "features/library/view/playlist_create_dialog.h"
#include "features/library/view/playlist_tiles.h"
#include "features/library/view/rename_dialog.h"
#include "features/library/view/video_row.h"

#include "features/library/view/profile_switch.h"
#include "features/profiles/view/profile_circle.h"
#include "features/settings/model/settings_repository.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>

namespace {

// Five playlists A-E after profile 1's Unsorted playlist (id 1).
const char *kFivePlaylists =
    "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
    "(11, 1, 'A', 4294901760, 0, 0), (12, 1, 'B', 4278255360, 1, 0), (13, 1, 'C', 4278190335, 2, 0),"
    "(14, 1, 'D', 4294967040, 3, 0), (15, 1, 'E', 4294902015, 4, 0);";

// The inner SELECT sorts before group_concat joins the names, so the result reads as the order on
// screen, for example "B,C,D,A,E". Ties in sort_order fall back to the id. The Unsorted playlist
// is left out because its card has a fixed place and takes no part in reordering.
const char *kStoredOrder = "SELECT group_concat(name, ',') FROM (SELECT name FROM playlists "
                           "WHERE profile_id = 1 AND is_uncategorized = 0 ORDER BY sort_order, id)";

// Builds a Video in memory only; no database row stands behind it. A file or cloud id of nullopt
// means the video has none, which is what decides between playing and the sync line in the row
// tests.
Video video(qint64 id, const QString &kind, std::optional<QString> file, std::optional<QString> cloud = {},
            const QString &state = {})
{
    Video v;
    v.id = id;
    v.title = QStringLiteral("clip %1").arg(id);
    v.kind = kind;
    v.filePath = std::move(file);
    v.cloudVideoId = std::move(cloud);
    v.syncState = state;
    return v;
}

// Gives null both for a null parent and for a name that no QPushButton below it carries, so a
// dialog's button must keep its object name for these tests to find it.
QPushButton *button(QWidget *in, const char *name)
{
    return in ? in->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

// A press on the barrier outside its content.
void tapOutside(ModalBarrier *barrier)
{
    // The point lies 3 px in from the barrier's top left corner. This counts as outside only as
    // long as the content, which is laid over the middle of the window, does not reach that
    // corner.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
}

// The grid's current item of that key (tiles being replaced are not counted).
QWidget *gridItem(LibraryPage *page, const char *key)
{
    // The page has no grid until its playlists have arrived. Null here means "not there yet", so
    // callers can poll this function inside QTRY_VERIFY.
    if (!page->grid())
        return nullptr;
    for (QWidget *item : page->grid()->items())
        if (item->objectName() == QLatin1String(key))
            return item;
    return nullptr;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data"; QFETCH finds
// a column by its name and type, so both must match in the two slots. A failing QVERIFY or
// QCOMPARE returns from the slot at once, and the world on its stack is torn down with it.
class TestLibraryPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. With motion reduced, widgets take their final pose at once,
    // so geometry and pixels can be compared without waiting for animations. gridTilesPopIn is the
    // one test that changes this setting, and it puts it back.
    void initTestCase() { ReducedMotion::overrideForTesting(true); }
    // Runs after every data row, also after one that failed halfway. A dialog or menu still open
    // as a window of its own would otherwise show up in the next test, since liveDialogText()
    // looks through all top-level windows.
    void cleanup() { closeDialogs(); }

    // The expected lightness follows from the base colour's own HSL lightness L: 0.93 + 0.05 * L
    // for the tint and 0.42 * L for the text. White (L = 1) gives 0.98 and 0.42, black (L = 0)
    // gives 0.93 and 0. The orange has L = (255 + 42) / 2 / 255, about 0.582, so its tint is about
    // 0.959 and its text about 0.245. Its alpha of 128 must come through unchanged.
    void cardColours_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<double>("tintLightness");
        QTest::addColumn<double>("textLightness");
        QTest::newRow("white") << QColor(Qt::white) << 0.98 << 0.42;
        QTest::newRow("black") << QColor(Qt::black) << 0.93 << 0.0;
        QTest::newRow("translucent orange") << QColor(255, 156, 42, 128) << 0.93 + 0.05 * QColor(255, 156, 42).toHsl().lightnessF()
                                            << 0.42 * QColor(255, 156, 42).toHsl().lightnessF();
    }
    void cardColours()
    {
        QFETCH(QColor, base);
        QFETCH(double, tintLightness);
        QFETCH(double, textLightness);
        const QColor hsl = base.toHsl();
        // Both derived colours go through the same checks, each paired with its own expected
        // lightness. They are turned back to HSL first, so small rounding differences are expected
        // and the comparisons below carry tolerances.
        for (const auto &[made, lightness] : {std::pair{mountTintColor(base).toHsl(), tintLightness},
                                              std::pair{mountTextColor(base).toHsl(), textLightness}}) {
            QVERIFY(qAbs(made.lightnessF() - lightness) < 0.005);
            QCOMPARE(made.alpha(), base.alpha());
            // A grey has no hue, and close to black the hue and saturation drown in rounding.
            // White and black therefore stop at lightness and alpha, and only the orange row
            // reaches these two checks.
            if (hsl.hslSaturation() > 0 && made.lightnessF() > 0.01) {
                QVERIFY(qAbs(made.hslHue() - hsl.hslHue()) <= 1);
                QVERIFY(qAbs(made.hslSaturationF() - hsl.hslSaturationF()) < 0.02);
            }
        }
    }

    // The thumbnail is 124 px wide in a plain row, 100 when actions are asked for and 56 when
    // compact. The third row shows that the width follows showActions alone, while the action bar
    // itself also needs handlers to call.
    void videoRowLayout_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("showActions");
        QTest::addColumn<bool>("withHandlers");
        QTest::addColumn<int>("thumbWidth");
        QTest::addColumn<bool>("actionsShown");
        QTest::newRow("plain") << false << false << true << 124 << false;
        QTest::newRow("with actions") << false << true << true << 100 << true;
        QTest::newRow("actions asked, no handlers") << false << true << false << 100 << false;
        QTest::newRow("compact") << true << true << true << 56 << true;
    }
    void videoRowLayout()
    {
        QFETCH(bool, compact);
        QFETCH(bool, showActions);
        QFETCH(bool, withHandlers);
        QFETCH(int, thumbWidth);
        QFETCH(bool, actionsShown);
        PagesWorld w;
        VideoRow::Options o;
        // The index counts from zero while the badge counts from one, so 9 stands for the tenth
        // row.
        o.index = 9;
        o.compact = compact;
        o.showActions = showActions;
        o.showPositionBadge = true;
        if (withHandlers) {
            o.onRename = [] {};
            o.onDelete = [] {};
        }
        Video v = video(7, QStringLiteral("youtube_embed"), std::nullopt);
        v.isFavorite = true;
        auto *row = w.show<VideoRow>(600, [&](QWidget *p) { return new VideoRow(v, o, &w.rotations, p); });
        QVERIFY(row);
        QCOMPARE(row->objectName(), QStringLiteral("video-7"));
        // The height is 9/16 of the width in whole numbers, rounded down: 124 gives 69, 100 gives
        // 56 and 56 gives 31. The row has to round the same way for the sizes to match.
        QCOMPARE(row->thumbnail()->size(), QSize(thumbWidth, thumbWidth * 9 / 16));
        QCOMPARE(row->findChild<QWidget *>(QStringLiteral("actions")) != nullptr, actionsShown);
        QVERIFY(row->findChild<QWidget *>(QStringLiteral("favoriteStar")));
        QVERIFY(!row->syncLine()); // video-site videos have none
        // The badge of the 10th row reads 10, and the "Add a URL" strip is drawn.
        const QImage shot = row->thumbnail()->grab().toImage();
        // The pixel is taken 2 px from the left and 2 px from the bottom edge, where the strip is
        // plain colour and its text does not reach. Only the colour channels are compared, not
        // alpha.
        const QColor stripColour = shot.pixelColor(2, shot.height() - 2);
        QCOMPARE(stripColour.rgb(), QColor(0xF5, 0x7C, 0x00).rgb());
    }

    // A local video needs its file to play. Without one, a tap opens the sync sheet instead, even
    // though the video is marked as synced. A video-site video plays without any file.
    void videoRowTap_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("plays");
        QTest::newRow("local with file") << "local" << "/media/a.mp4" << true;
        QTest::newRow("local without file") << "local" << "" << false;
        QTest::newRow("video site without file") << "youtube_embed" << "" << true;
    }
    void videoRowTap()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(bool, plays);
        PagesWorld w;
        int taps = 0, sheets = 0;
        VideoRow::Options o;
        o.onTap = [&] { ++taps; };
        o.onSyncStatus = [&](const Video &, VideoSyncState) { ++sheets; };
        // The empty cell in the table stands for no file at all, so it becomes nullopt and not an
        // empty path.
        const Video v = video(3, kind, file.isEmpty() ? std::nullopt : std::optional<QString>(file), QStringLiteral("c3"),
                              QStringLiteral("synced"));
        auto *row = w.show<VideoRow>(600, [&](QWidget *p) { return new VideoRow(v, o, &w.rotations, p); });
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
        // Exactly one of the two handlers may run for a tap. Checking both counters also catches a
        // row that plays and opens the sheet at once.
        QCOMPARE(taps, plays ? 1 : 0);
        QCOMPARE(sheets, plays ? 0 : 1);
    }

    // The line depends on the sync state together with whether the file is here. The same
    // "meta_only" reads "Details only" with a file and "Out of sync" without one, and an empty
    // state reads "Waiting to send" with a file and "Getting ready" without one.
    void syncLine_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QString>("label"); // empty: no line
        QTest::addColumn<QColor>("colour");
        QTest::newRow("synced") << "synced" << true << "" << QColor();
        QTest::newRow("waiting") << "" << true << "Waiting to send" << QColor(0xFF616161);
        QTest::newRow("sending") << "uploading" << true << "Sending" << QColor(0xFFF57C00);
        QTest::newRow("details only") << "meta_only" << true << "Details only" << QColor(0xFF607D8B);
        QTest::newRow("getting ready") << "" << false << "Getting ready" << QColor(0xFF0288D1);
        QTest::newRow("arriving") << "syncing" << false << "Getting ready" << QColor(0xFF0288D1);
        QTest::newRow("out of sync") << "meta_only" << false << "Out of sync" << QColor(0xFFEF5350);
    }
    void syncLine()
    {
        QFETCH(QString, state);
        QFETCH(bool, hasFile);
        QFETCH(QString, label);
        QFETCH(QColor, colour);
        PagesWorld w;
        int taps = 0, sheets = 0;
        VideoRow::Options o;
        o.onTap = [&] { ++taps; };
        o.onSyncStatus = [&](const Video &, VideoSyncState) { ++sheets; };
        // Without a cloud id a video counts as not synced whatever its column says.
        const std::optional<QString> cloud = state.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("c"));
        // Only the "waiting" row (a file, no state) ends up without a cloud id. The "getting
        // ready" row has no state either, but it gets the id "c", because a video without both
        // file and cloud id would be a different case. The rows with a state carry "c" as well.
        const Video v = video(5, QStringLiteral("local"), hasFile ? std::optional<QString>(QStringLiteral("/m/v.mp4")) : std::nullopt,
                              hasFile || !state.isEmpty() ? cloud : std::optional<QString>(QStringLiteral("c")), state);
        auto *row = w.show<VideoRow>(600, [&](QWidget *p) { return new VideoRow(v, o, &w.rotations, p); });
        // A synced video with its file in place has nothing to report, so the row creates no line
        // at all and there is nothing further to check.
        if (label.isEmpty()) {
            QVERIFY(!row->syncLine());
            return;
        }
        QVERIFY(row->syncLine());
        auto *text = row->syncLine()->findChild<QLabel *>(QStringLiteral("syncLabel"));
        QVERIFY(text);
        QCOMPARE(text->text(), label);
        // The table writes colours as 0xAARRGGBB. QColor built from such a number ignores the
        // alpha part and is opaque, so the label's text colour must be opaque too for the rgba
        // values to match.
        QCOMPARE(text->palette().color(QPalette::WindowText).rgba(), colour.rgba());
        // A tap on the line opens the sheet and never reaches the row.
        QTest::mouseClick(row->syncLine(), Qt::LeftButton, {}, QPoint(row->syncLine()->width() - 2, 4));
        // Qt hands a mouse event that a child does not accept on to its parent. This video has a
        // file, so a press and release that got through to the row would count as a tap and start
        // the player; the line has to take them itself.
        QCOMPARE(sheets, 1);
        QCOMPARE(taps, 0);
    }

    void renameDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action"); // ok, cancel, outside
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("result"); // "<none>" for no text
        QTest::newRow("trimmed") << "  Warm up  " << "ok" << true << "Warm up";
        QTest::newRow("blank stays open") << "   " << "ok" << false << "<none>";
        QTest::newRow("cancel") << "New" << "cancel" << true << "<none>";
        QTest::newRow("tap outside") << "New" << "outside" << true << "<none>";
    }
    void renameDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(bool, closes);
        QFETCH(QString, result);
        PagesWorld w;
        auto *page = w.show<QWidget>(600, [](QWidget *p) { return new QWidget(p); });
        // A cancelled dialog answers with nullopt, which is also the value got starts with. The
        // separate flag shows whether the callback ran at all.
        bool done = false;
        std::optional<QString> got;
        RenameDialog::open(page, QStringLiteral("Old name"), [&](std::optional<QString> text) {
            done = true;
            got = text;
        });
        auto *dialog = w.root.findChild<RenameDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->field()->text(), QStringLiteral("Old name"));
        dialog->field()->setText(typed);
        if (action == QLatin1String("ok"))
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        else if (action == QLatin1String("cancel"))
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else
            tapOutside(w.barrier());
        // These checks do not wait: the dialog has to call back and hide its barrier within the
        // click itself. For the blank name the callback must not have run, and the barrier must
        // still be visible.
        QCOMPARE(done, closes);
        QCOMPARE(got.value_or(QStringLiteral("<none>")), result);
        QCOMPARE(w.barrier() != nullptr, !closes);
    }

    // A long title wraps onto the field's second line; Enter confirms, and line
    // feeds pasted in become spaces, so none is ever stored.
    void renameFieldTakesTwoLines()
    {
        PagesWorld w;
        auto *page = w.show<QWidget>(600, [](QWidget *p) { return new QWidget(p); });
        std::optional<QString> got;
        RenameDialog::open(page, QStringLiteral("Old name"), [&](std::optional<QString> text) { got = text; });
        auto *dialog = w.root.findChild<RenameDialog *>();
        QVERIFY(dialog);
        TitleField *field = dialog->field();
        // The measurements below need the final layout, and the key presses at the end are meant
        // for a field that has the focus, so the test waits for both before going on.
        QTRY_VERIFY(field->isVisible() && field->hasFocus());
        QCOMPARE(field->wrappedLines(), 1);
        const int height = field->height();
        const int line = field->fontMetrics().lineSpacing();
        // The field keeps room for two lines even while the title fills only one. The upper bound
        // of three line heights leaves space for margins but not for a third line.
        QVERIFY2(height >= 2 * line && height < 3 * line, qPrintable(QString::number(height)));
        // A title about one and a half times the field's width.
        QString title = QStringLiteral("Hip hop");
        // Grows the title word by word until it is at least one and a half times as wide as the
        // viewport. That is too long for one line and still short enough for two, whatever font
        // the machine uses.
        while (field->fontMetrics().horizontalAdvance(title) < field->viewport()->width() * 3 / 2)
            title += QStringLiteral(" basics");
        field->setText(title);
        QCOMPARE(field->wrappedLines(), 2);
        // The height must not change when the text wraps; otherwise the dialog would jump while
        // someone types.
        QCOMPARE(field->height(), height);

        field->clear();
        // The clipboard holds both kinds of line end. Each becomes one space, so "\r\n" must count
        // as a single break and not leave two spaces. The field was cleared first, so the pasted
        // text stands alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("Salsa\nbasics\r\nslow"));
        field->paste();
        QCOMPARE(field->text(), QStringLiteral("Salsa basics slow"));
        // Shift+Return usually puts a line break into a text field. Here it must leave no trace in
        // the text, so the answer compared below is still the single line.
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(got, std::optional<QString>(QStringLiteral("Salsa basics slow")));
    }

    // The permanent flag picks the heading. The answer has three values: true for confirm, false
    // for cancel and nothing for a tap outside, which the test writes as "none".
    void deleteConfirm_data()
    {
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("result");
        QTest::newRow("delete confirmed") << true << "confirm" << "Delete it?" << "true";
        QTest::newRow("remove confirmed") << false << "confirm" << "Remove from this list?" << "true";
        QTest::newRow("cancelled") << true << "cancel" << "Delete it?" << "false";
        QTest::newRow("tap outside") << false << "outside" << "Remove from this list?" << "none";
    }
    void deleteConfirm()
    {
        QFETCH(bool, permanent);
        QFETCH(QString, action);
        QFETCH(QString, heading);
        QFETCH(QString, result);
        PagesWorld w;
        auto *page = w.show<QWidget>(600, [](QWidget *p) { return new QWidget(p); });
        // This starting text is none of the three possible answers, so a callback that never runs
        // fails the last comparison instead of passing for a cancel.
        QString got = QStringLiteral("pending");
        ModalBarrier *barrier = showDeleteConfirmDialog(
            page, QStringLiteral("clip 1"),
            [&](std::optional<bool> yes) { got = yes ? (*yes ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("none"); },
            permanent);
        QCOMPARE(barrier->findChild<QLabel *>(QStringLiteral("heading"))->text(), heading);
        QCOMPARE(barrier->findChild<QLabel *>(QStringLiteral("subject"))->text(), QStringLiteral("clip 1"));
        // Apart from "outside", the action in the table is also the object name of the button to
        // press, so one lookup serves both confirm and cancel.
        if (action == QLatin1String("outside"))
            tapOutside(barrier);
        else
            QTest::mouseClick(button(barrier, action.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(got, result);
    }

    // The two widths stand on either side of the limit: 600 px is the first wide layout, 599 px
    // the last narrow one. In the narrow form a bottom bar appears and the header swaps its set of
    // actions.
    void libraryHeaderFollowsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("599") << 599 << true;
        QTest::newRow("600") << 600 << false;
    }
    void libraryHeaderFollowsWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        PagesWorld w;
        LibraryPage *page = w.showLibrary(width);
        QVERIFY(page);
        QCOMPARE(page->isNarrow(), narrow);
        QCOMPARE(page->narrowActions()->isVisible(), narrow);
        QCOMPARE(page->wideActions()->isVisible(), !narrow);
        QCOMPARE(page->bottomBar()->isVisible(), narrow);
        if (narrow)
            QCOMPARE(page->bottomBar()->height(), LibraryPage::kBottomBarHeight);
        // No active profile: the orange tint and no title.
        QCOMPARE(page->headerTint(), QColor(0xFF9C2A));
        QCOMPARE(page->headerTitle(), QString());
        // Opening asks for one sync tick and, after the first frame, the library's help.
        QCOMPARE(w.kicks, 1);
        // The sync tick has to be there as soon as the page is shown, while the help request
        // follows the first frame and is polled for. The recorder answers that the topic was seen,
        // so no help opens over the page.
        QTRY_COMPARE(w.helpSeen.asked, QStringList{helpSeenKey(HelpTopic::library)});
    }

    void libraryHeaderTakesProfileColour()
    {
        PagesWorld w;
        QVERIFY(w.sql("UPDATE profiles SET name = 'Mia', color = 4282557941 WHERE id = 1;"));
        w.active.set(1);
        LibraryPage *page = w.showLibrary(800);
        QTRY_COMPARE(page->headerTitle(), QStringLiteral("Mia"));
        // The database keeps a colour as one decimal number in 0xAARRGGBB form: 4282557941 is
        // 0xFF42A5F5, an opaque blue. The title is awaited first because the name and the colour
        // come from the same profile row.
        QCOMPARE(page->headerTint(), QColor::fromRgba(4282557941u));
    }

    void gridOrderAndLock()
    {
        PagesWorld w;
        QVERIFY(w.sql(kFivePlaylists));
        w.active.set(1);
        LibraryPage *page = w.showLibrary(1040);
        // Seven items are the favorites card, the Unsorted card and the five playlists. The first
        // two hold slots 0 and 1 and are named header-0 and header-1; a playlist's tile is named
        // after its id.
        QTRY_VERIFY(page->grid() && page->grid()->items().size() == 7);
        QStringList keys;
        for (QWidget *item : page->grid()->items())
            keys << item->objectName();
        QCOMPARE(keys, QStringList({"header-0", "header-1", "pl-11", "pl-12", "pl-13", "pl-14", "pl-15"}));
        QVERIFY(qobject_cast<FavoritesTile *>(page->grid()->items()[0]));
        // Tiles at most 220 wide, 16 apart and 16 in, 0.76 while editable.
        const QRect first = page->grid()->items()[0]->geometry();
        const QRect second = page->grid()->items()[1]->geometry();
        QVERIFY(first.width() <= PlaylistGridView::kMaxTileWidth);
        QCOMPARE(first.topLeft(), QPoint(16, 16));
        // QRect::right() is the last column inside the rectangle, not the one after it, hence the
        // extra 1. A tile with left 16 and width 188 ends at column 203, so a neighbour at 220
        // leaves 220 - 203 - 1 = 16 px.
        QCOMPARE(second.left() - first.right() - 1, 16);
        QVERIFY(qAbs(double(first.width()) / first.height() - 0.76) < 0.01);
        auto *tileA = qobject_cast<PlaylistTile *>(gridItem(page, "pl-11"));
        QVERIFY(tileA->actionBar() && tileA->actionBar()->objectName() == QLatin1String("actions"));
        auto *unsorted = qobject_cast<PlaylistTile *>(page->grid()->items()[1]);
        // The Unsorted card has a bar of the same kind but under another name and without rename
        // or delete. It keeps the card's layout in line with its neighbours while it offers no
        // action.
        QCOMPARE(unsorted->actionBar()->objectName(), QStringLiteral("actionRoom"));

        w.lock.set(true);
        // A locked grid has no action bars, so its tiles get shorter. At 200 px wide, a tile is
        // about 263 px high at 0.76 and about 229 px at 0.873.
        QTRY_COMPARE(page->grid()->aspect(), PlaylistGridView::kLockedAspect);
        const QRect locked = page->grid()->items()[0]->geometry();
        QVERIFY(qAbs(double(locked.width()) / locked.height() - 0.873015873015873) < 0.01);
        for (QWidget *item : page->grid()->items())
            if (auto *tile = qobject_cast<PlaylistTile *>(item))
                QVERIFY(!tile->actionBar());
        // Locked: dragging stores nothing.
        QWidget *a = gridItem(page, "pl-11");
        // Slot 5 is D's place: 0 and 1 are the fixed cards and A starts at 2. The same drag in an
        // unlocked grid stores B,C,D,A,E, as the first row of gridReorder shows.
        dragTo(page->grid(), a, page->grid()->slotRect(5, 7).center());
        QCOMPARE(w.text(kStoredOrder), QStringLiteral("A,B,C,D,E"));
    }

    // Grid tiles pop in by their place in the grid while motion is on, and only
    // tiles new to the grid do; with motion off they stand still at once.
    void gridTilesPopIn_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::newRow("motion on") << true;
        QTest::newRow("motion off") << false;
    }
    void gridTilesPopIn()
    {
        QFETCH(bool, motion);
        ReducedMotion::overrideForTesting(!motion);
        // The guard puts reduced motion back even when a check fails and returns early. Without it
        // the tests that follow would run with animations on and measure tiles in the middle of a
        // move.
        const auto restore = qScopeGuard([] { ReducedMotion::overrideForTesting(true); });
        PagesWorld w;
        QVERIFY(w.sql(kFivePlaylists));
        w.active.set(1);
        QTRY_COMPARE(w.playlists.value().size(), 6); // the page's first grid is the whole one
        LibraryPage *page = w.showLibrary(1040);
        QTRY_VERIFY(page->grid() && page->grid()->items().size() == 7);
        // Looks at the tile's own children only, so an entrance that belongs to something deeper
        // inside the tile is not taken for the tile's.
        const auto entranceOf = [](QWidget *tile) { return tile->findChild<PopInEntrance *>(QString(), Qt::FindDirectChildrenOnly); };
        for (int i = 0; i < 7; ++i) {
            PopInEntrance *e = entranceOf(page->grid()->items()[i]);
            QVERIFY(e);
            if (motion) {
                // By the time of this check an early tile may already be moving while a late one
                // still waits for its timer, so either state will do. The delay grows by 45 ms
                // with each place: 0 for the first tile, 270 for the seventh.
                QTRY_VERIFY(e->isStarted() || e->staggerTimer()->isActive());
                QCOMPARE(e->staggerTimer()->interval(), 45 * i);
            } else {
                // With motion off the entrance object is still there, but its pose must equal a
                // default PaintPose, so it changes nothing about how the tile is drawn.
                QCOMPARE(e->pose(), PaintPose{});
            }
        }
        // The sort_order of 9 puts F behind E (4), so the new tile lands in slot 7 and the first
        // seven keep their places. Only F may have an entrance after the change.
        QVERIFY(w.sql("INSERT INTO playlists (id, profile_id, name, color, sort_order) VALUES (16, 1, 'F', 4283215696, 9)"));
        QTRY_COMPARE(page->grid()->items().size(), 8);
        for (int i = 0; i < 7; ++i)
            QVERIFY(!entranceOf(page->grid()->items()[i]));
        QVERIFY(entranceOf(page->grid()->items()[7]));
    }

    // Slots count the two fixed cards, so A to E sit in slots 2 to 6. The dragged tile is taken
    // out and put in at the target slot: A dropped on slot 5 gives B,C,D,A,E, and E dropped on
    // slot 2 gives E,A,B,C,D. Moving a fixed card, dropping in front of one or having no active
    // profile leaves the stored order as it was.
    void gridReorder_data()
    {
        QTest::addColumn<QString>("dragged"); // object name
        QTest::addColumn<int>("toSlot");
        QTest::addColumn<bool>("activeProfile");
        QTest::addColumn<QString>("stored");
        QTest::newRow("A onto D") << "pl-11" << 5 << true << "B,C,D,A,E";
        QTest::newRow("E onto A") << "pl-15" << 2 << true << "E,A,B,C,D";
        QTest::newRow("B onto C") << "pl-12" << 4 << true << "A,C,B,D,E";
        QTest::newRow("favorites card") << "header-0" << 4 << true << "A,B,C,D,E";
        QTest::newRow("Unsorted card") << "header-1" << 5 << true << "A,B,C,D,E";
        QTest::newRow("in front of the fixed cards") << "pl-13" << 0 << true << "A,B,C,D,E";
        QTest::newRow("no active profile") << "pl-11" << 5 << false << "A,B,C,D,E";
    }
    void gridReorder()
    {
        QFETCH(QString, dragged);
        QFETCH(int, toSlot);
        QFETCH(bool, activeProfile);
        QFETCH(QString, stored);
        PagesWorld w;
        QVERIFY(w.sql(kFivePlaylists));
        w.active.set(1);
        LibraryPage *page = w.showLibrary(1040);
        QTRY_VERIFY(page->grid() && page->grid()->items().size() == 7);
        // The profile is taken away only after the grid has shown its tiles, so there is still one
        // to drag. The drop then has no profile whose order it could store.
        if (!activeProfile)
            w.active.set(std::nullopt);
        QTRY_VERIFY(page->grid()->items().size() >= 7);
        QWidget *tile = gridItem(page, qPrintable(dragged));
        QVERIFY(tile);
        const int count = int(page->grid()->items().size());
        dragTo(page->grid(), tile, page->grid()->slotRect(toSlot, count).center());
        QTRY_COMPARE(w.text(kStoredOrder), stored);
        // A refused move puts the tiles back in their stored order.
        if (stored == QLatin1String("A,B,C,D,E") && activeProfile)
            QTRY_COMPARE(page->grid()->items()[2]->objectName(), QStringLiteral("pl-11"));
    }

    // A playlist needs an unlocked library and an active profile. The lock stops the action before
    // the create dialog opens, whereas without a profile the dialog opens and saving stores
    // nothing.
    void newPlaylist_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("activeProfile");
        QTest::addColumn<QString>("stored");
        QTest::newRow("creates") << false << true << "Dance";
        QTest::newRow("no profile") << false << false << "";
        QTest::newRow("locked") << true << true << "";
    }
    void newPlaylist()
    {
        QFETCH(bool, locked);
        QFETCH(bool, activeProfile);
        QFETCH(QString, stored);
        PagesWorld w;
        // The flag is set directly and no change signal is sent. That is enough here, because the
        // page is created afterwards and reads the lock when it needs it.
        w.lock.locked = locked;
        if (activeProfile)
            w.active.set(1);
        LibraryPage *page = w.showLibrary(800);
        QWidget *buttonInHeader = page->wideActions()->findChild<QWidget *>(QStringLiteral("newPlaylist"));
        QTest::mouseClick(buttonInHeader, Qt::LeftButton);
        if (locked) {
            QTRY_VERIFY(liveDialogText().contains(QStringLiteral("To Add a playlist, turn off the edit lock")));
            QVERIFY(!page->window()->findChild<PlaylistCreateDialog *>());
            return;
        }
        PlaylistCreateDialog *dialog = nullptr;
        // The lookup sits inside the polled condition, so the pointer is fetched anew on each try
        // until the dialog exists and is visible.
        QTRY_VERIFY((dialog = page->window()->findChild<PlaylistCreateDialog *>()) && dialog->isVisible());
        dialog->nameField()->setText(QStringLiteral("  Dance "));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        const QString query = QStringLiteral("SELECT name FROM playlists WHERE is_uncategorized = 0");
        if (stored.isEmpty()) {
            w.settle(); // a write would have landed by now
            QCOMPARE(w.text(query), QString());
        } else {
            QTRY_COMPARE(w.text(query), stored);
            // No colour was picked, so the first swatch must have been stored, as a plain decimal
            // number. The name was typed as "  Dance " and has to be stored without the spaces
            // around it.
            QCOMPARE(w.text(QStringLiteral("SELECT color FROM playlists WHERE name = 'Dance'")),
                     QString::number(PlaylistCreateDialog::swatchColors().first()));
        }
    }

    void renameAndDeletePlaylist_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void renameAndDeletePlaylist()
    {
        QFETCH(bool, confirm);
        PagesWorld w;
        QVERIFY(w.sql(kFivePlaylists));
        w.active.set(1);
        LibraryPage *page = w.showLibrary(1040);
        QWidget *tile = nullptr;
        // The tile is looked up again on each try, because the grid arrives only after the
        // playlists have been read.
        QTRY_VERIFY((tile = gridItem(page, "pl-12")));
        QTest::mouseClick(tile->findChild<QWidget *>(QStringLiteral("rename")), Qt::LeftButton);
        auto *rename = w.root.findChild<RenameDialog *>();
        QVERIFY(rename);
        QCOMPARE(rename->field()->text(), QStringLiteral("B"));
        rename->field()->setText(QStringLiteral(" Bee "));
        QTest::mouseClick(rename->okButton(), Qt::LeftButton);
        QTRY_COMPARE(w.text(QStringLiteral("SELECT name FROM playlists WHERE id = 12")), QStringLiteral("Bee"));

        // Changed playlists can bring new tile widgets, so the pointer from before the rename must
        // not be used again. Waiting for the new name makes sure the delete button belongs to a
        // tile that shows "Bee", which the question below repeats.
        QTRY_VERIFY((tile = gridItem(page, "pl-12"))
                    && static_cast<PlaylistTile *>(tile)->playlist().name == QLatin1String("Bee"));
        QTest::mouseClick(tile->findChild<QWidget *>(QStringLiteral("delete")), Qt::LeftButton);
        ModalBarrier *ask = w.barrier();
        QVERIFY(ask);
        QCOMPARE(ask->findChild<QLabel *>(QStringLiteral("subject"))->text(),
                 QStringLiteral("Bee\n(the videos inside move to \"Unsorted\")"));
        QTest::mouseClick(button(ask, confirm ? "confirm" : "cancel"), Qt::LeftButton);
        const QString query = QStringLiteral("SELECT count(*) FROM playlists WHERE id = 12");
        // A deletion can be polled for, but its absence cannot: a poll for one remaining row would
        // succeed at once. The cancelled case therefore lets the queued jobs finish before it
        // counts.
        if (confirm) {
            QTRY_COMPARE(w.text(query), QStringLiteral("0"));
        } else {
            w.settle();
            QCOMPARE(w.text(query), QStringLiteral("1"));
        }
        // The Unsorted card offers neither action.
        QVERIFY(!page->grid()->items()[1]->findChild<QWidget *>(QStringLiteral("rename")));
        QVERIFY(!page->grid()->items()[1]->findChild<QWidget *>(QStringLiteral("delete")));
    }

    void cardsShowCountsAndFavorites()
    {
        PagesWorld w;
        QVERIFY(w.sql(kFivePlaylists));
        w.active.set(1);
        LibraryPage *page = w.showLibrary(1040);
        QTRY_VERIFY(qobject_cast<PlaylistTile *>(gridItem(page, "pl-11")));
        auto *a = qobject_cast<PlaylistTile *>(gridItem(page, "pl-11"));
        QTRY_COMPARE(a->countLabel()->text(), QStringLiteral("0 videos"));
        // For the tiles, window() gives the tile's picture area with its content(), not the
        // top-level widget that QWidget::window() returns. Without videos that content is a
        // placeholder.
        auto *placeholder = qobject_cast<TilePlaceholder *>(a->window()->content());
        QVERIFY(placeholder);
        // Playlist A is stored as 4294901760, which is 0xFFFF0000, an opaque red. The placeholder
        // is filled with its light tint, the function that cardColours checks.
        QCOMPARE(placeholder->fill(), mountTintColor(QColor::fromRgba(4294901760u)));
        QCOMPARE(placeholder->icon()->icon(), PalvoIcon::movie);

        auto *fav = qobject_cast<FavoritesTile *>(page->grid()->items()[0]);
        // The favorites card has two looks. Empty, it is a muted beige with an outlined star; with
        // the first favorite it turns yellow with a filled star.
        QCOMPARE(fav->count(), 0);
        QCOMPARE(fav->baseColor(), QColor(0xE3D6C6));
        QCOMPARE(qobject_cast<TilePlaceholder *>(fav->window()->content())->icon()->icon(), PalvoIcon::starOutline);
        QVERIFY(w.sql("INSERT INTO videos (id, title, kind, is_favorite) VALUES (40, 'x', 'local', 1);"
                      "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (11, 40, 0);"));
        w.lib.f.db->notifySyncTablesChanged();
        // The count is read from the same tile as before: a change in a playlist's videos has to
        // update the label in place. It also covers the singular, "1 video" after "0 videos".
        QTRY_COMPARE(a->countLabel()->text(), QStringLiteral("1 video"));
        fav = qobject_cast<FavoritesTile *>(page->grid()->items()[0]);
        QTRY_COMPARE(fav->count(), 1);
        QCOMPARE(fav->baseColor(), QColor(0xFFD43B));
        QCOMPARE(qobject_cast<TilePlaceholder *>(fav->window()->content())->icon()->icon(), PalvoIcon::star);
        QCOMPARE(fav->countLabel()->text(), QStringLiteral("1 video"));

        QTest::mouseClick(fav, Qt::LeftButton);
        QTest::mouseClick(qobject_cast<PlaylistTile *>(gridItem(page, "pl-11")), Qt::LeftButton);
        // Cards must navigate with go, not push, so both routes are expected in this list and in
        // the order of the clicks.
        QCOMPARE(w.gos, QStringList({"/library/favorites", "/library/11"}));
    }

    // The last played entries carry the profile's id after the colon, here 1, while resume_enabled
    // has no such part. A playlist only adds a query to the player's route. Video 99 is not in the
    // database, so there is nothing to continue and no banner.
    void resumeBanner_data()
    {
        QTest::addColumn<QStringList>("settings"); // key=value
        QTest::addColumn<QString>("route");        // empty: no banner
        QTest::newRow("with playlist") << QStringList{"last_played_video_id:1=40", "last_played_playlist_id:1=11"}
                                       << "/player/40?playlistId=11";
        QTest::newRow("without playlist") << QStringList{"last_played_video_id:1=40"} << "/player/40";
        QTest::newRow("video deleted") << QStringList{"last_played_video_id:1=99"} << "";
        QTest::newRow("resume off") << QStringList{"last_played_video_id:1=40", "resume_enabled=false"} << "";
    }
    void resumeBanner()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, route);
        PagesWorld w;
        QVERIFY(w.sql(kFivePlaylists));
        QVERIFY(w.sql("INSERT INTO videos (id, title, kind) VALUES (40, 'Spin', 'local');"));
        // One job, so the stream sees no half of the settings (an offer without its playlist).
        DB_OK(await(w.lib.f.db->run([settings](SqlSession &s) {
            // Splits at the first "=": "last_played_video_id:1=40" becomes the key
            // "last_played_video_id:1" and the value "40". Everything after that sign belongs to
            // the value.
            for (const QString &pair : settings)
                s.insertOnConflictUpdate(AppSettingsTable(),
                                         AppSettingsCompanion::insert(pair.section('=', 0, 0), pair.section('=', 1)));
        })));
        w.active.set(1);
        LibraryPage *page = w.showLibrary(800);
        w.settle();
        if (route.isEmpty()) {
            // Each round trip lets one wake, re-run and delivery of the settings finish.
            for (int i = 0; i < 6; ++i)
                w.settle();
            QVERIFY(!page->banner()->isVisible());
            return;
        }
        QTRY_VERIFY(page->banner()->isVisible());
        QCOMPARE(page->banner()->titleLabel()->text(), QStringLiteral("Spin"));
        QCOMPARE(page->banner()->findChild<QLabel *>(QStringLiteral("caption"))->text(), QStringLiteral("Continue"));
        QTest::mouseClick(page->banner(), Qt::LeftButton);
        // The player is pushed on top of the library, unlike the cards, which use go. The route
        // has to carry the playlist only when one was stored.
        QCOMPARE(w.pushes, QStringList{route});
    }

    // Profile 1 has a video and so gets no delete mark; profile 2 is empty and does. The marks are
    // listed in the order in which the test looks for them further down, since the two lists are
    // compared as they are. Locked, the dialog offers no mark at all.
    void profileSwitch_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("marks"); // edit badges, delete marks and the add item shown
        QTest::newRow("editable") << false << QStringList({"edit-1", "edit-2", "delete-2", "addProfile"});
        QTest::newRow("locked") << true << QStringList();
    }
    void profileSwitch()
    {
        QFETCH(bool, locked);
        QFETCH(QStringList, marks);
        PagesWorld w;
        // Profile 1 has a video in Unsorted; profile 2 only its empty Unsorted playlist.
        QVERIFY(w.sql("UPDATE profiles SET name = 'Mia' WHERE id = 1;"
                      "INSERT INTO profiles (id, name, color, emoji, sort_order) VALUES (2, 'Kai', 4282557941, 'x', 1);"
                      "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES (20, 2, 'u', 1, 0, 1);"
                      "INSERT INTO videos (id, title, kind) VALUES (40, 'x', 'local');"
                      "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 40, 0);"));
        w.lock.locked = locked;
        ActiveProfileData activeData(w.active, w.profiles);
        SettingsRepository settings(*w.lib.f.db, w.lib.f.preferences);
        // The struct is filled by position, so a change in the order of its fields has to be
        // followed here. The video counts are set later by name, once the button has been checked.
        ProfileSwitchServices services{&w.active, &w.profiles, &activeData, nullptr, &settings, {}, {}, {}, &w.lock};
        auto *button = w.show<ProfileSwitchButton>(800, [&](QWidget *p) { return new ProfileSwitchButton(services, false, p); });
        QVERIFY(!button->isVisible()); // no active profile
        w.active.set(1);
        QTRY_VERIFY(button->isVisible());
        QTRY_COMPARE(button->toolTip(), QStringLiteral("Mia (tap to switch)"));

        // Counts that have not arrived yet mark nobody for deletion.
        ProfileVideoCounts counts(*w.lib.f.db);
        services.counts = &counts;
        ModalBarrier *barrier = ProfileSwitchDialog::open(button, services);
        QTRY_VERIFY(barrier->findChild<QWidget *>(QStringLiteral("profile-2")));
        // The profiles were already loaded for the button, so the wait above can succeed without
        // running the event loop, and the counts asked for a moment ago have not been delivered.
        // Profile 2 is empty, yet without its count the dialog must not offer to delete it.
        QVERIFY(!counts.hasValue());
        QVERIFY(!barrier->findChild<QWidget *>(QStringLiteral("delete-2")));
        QTRY_VERIFY(counts.hasValue());
        QStringList shown;
        for (const char *name : {"edit-1", "edit-2", "delete-1", "delete-2", "addProfile"})
            if (barrier->findChild<QWidget *>(name))
                shown << name;
        QCOMPARE(shown, marks);

        // Each mark stands 4 px out of its circle's corner, the edit badge at the top
        // left and the delete mark at the top right, though the item is wider than its circle.
        const auto misplaced = [&] {
            // Collects a text for each mark out of place, so a failure prints the measured
            // positions. An empty text means all is well; in the locked row there are no marks,
            // and it stays empty.
            QStringList wrong;
            for (const QString &name : marks) {
                if (name == QStringLiteral("addProfile"))
                    continue;
                auto *item = barrier->findChild<QWidget *>(QStringLiteral("profile-") + name.section(QLatin1Char('-'), 1));
                auto *circle = item->findChild<ProfileCircle *>();
                QWidget *mark = barrier->findChild<QWidget *>(name);
                // The disc is taken as a square as wide as the circle widget, measured in the
                // barrier's coordinates so that it can be compared with the mark wherever each
                // sits in the widget tree.
                const QRect disc(circle->mapTo(barrier, QPoint(0, 0)), QSize(circle->width(), circle->width()));
                const QRect box(mark->mapTo(barrier, QPoint(0, 0)), mark->size());
                // Marks are 28 px square. For a disc with left 10 and width 80, the edit badge
                // starts at 10 - 4 = 6, and the delete mark at 10 + 80 + 4 - 28 = 66, so its right
                // edge is at 94, 4 px past the disc.
                const int left = name.startsWith(QStringLiteral("edit")) ? disc.left() - 4 : disc.left() + disc.width() + 4 - 28;
                // The item must be clearly wider than its circle. If both were equally wide, a
                // mark placed at the item's corner could not be told from one placed at the
                // circle's.
                if (item->width() <= circle->width() + 8 || box != QRect(left, disc.top() - 4, 28, 28))
                    wrong << QStringLiteral("%1 at %2,%3 %4x%5; circle at %6,%7 in an item %8 wide")
                                 .arg(name).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                                 .arg(disc.x()).arg(disc.y()).arg(item->width());
            }
            return wrong.join(QStringLiteral("; "));
        };
        QTRY_COMPARE(misplaced(), QString());

        QTest::mouseClick(barrier->findChild<QWidget *>(QStringLiteral("profile-2")), Qt::LeftButton);
        // The active profile changes within the click. Closing the dialog, and the new name on the
        // button, follow later and are polled for; the choice is also stored in app_settings.
        QCOMPARE(w.active.value(), std::optional<qint64>(2));
        QTRY_VERIFY(!w.barrier());
        QCOMPARE(w.text(QStringLiteral("SELECT value FROM app_settings WHERE key = 'active_profile_id'")),
                 QStringLiteral("2"));
        QTRY_COMPARE(button->toolTip(), QStringLiteral("Kai (tap to switch)"));
    }

    // In a window 800 px wide a long profile name in the app bar is cut with an
    // ellipsis; the actions after it keep the room they need.
    void aLongTitleGivesWayToTheActions()
    {
        PagesWorld w;
        QVERIFY(w.sql("UPDATE profiles SET name = 'Maximiliane-Josephine von Hohenberg' WHERE id = 1;"));
        w.active.set(1);
        LibraryPage *page = w.showLibrary(800);
        QTRY_COMPARE(page->headerTitle(), QStringLiteral("Maximiliane-Josephine von Hohenberg"));
        auto *title = page->findChild<QLabel *>(QStringLiteral("headerTitle"));
        // headerTitle() returns the full name while the label holds the shortened text, ending in
        // the single character U+2026 and not in three dots.
        QTRY_VERIFY2(title->text().endsWith(QChar(0x2026)), qPrintable(title->text()));
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
        QWidget *actions = page->wideActions();
        QVERIFY(actions->isVisible());
        // The actions must get at least the width they ask for, so the title is the part that
        // shrinks. The window is 800 px wide and so uses the wide set of actions.
        QVERIFY2(actions->width() >= actions->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(actions->width()).arg(actions->sizeHint().width())));
        QVERIFY(actions->geometry().right() < page->width());
    }

    // The button's swap mark in both forms; in the bottom bar the name and the
    // mark share 64 px and a long name is cut.
    void profileSwitchButtonForms_data()
    {
        QTest::addColumn<bool>("bottomBar");
        QTest::addColumn<int>("swap");
        QTest::newRow("header") << false << 18;
        QTest::newRow("bottom bar") << true << 12;
    }
    void profileSwitchButtonForms()
    {
        QFETCH(bool, bottomBar);
        QFETCH(int, swap);
        PagesWorld w;
        QVERIFY(w.sql("UPDATE profiles SET name = 'Maximiliane-Josephine' WHERE id = 1;"));
        w.active.set(1);
        ActiveProfileData activeData(w.active, w.profiles);
        // Only the profile sources are given. This test looks at the button alone and never opens
        // the dialog, so it needs no counts, settings or lock.
        ProfileSwitchServices services{&w.active, &w.profiles, &activeData, nullptr, nullptr, {}, {}, {}};
        auto *button = w.show<ProfileSwitchButton>(800, [&](QWidget *p) { return new ProfileSwitchButton(services, bottomBar, p); });
        QTRY_COMPARE(button->toolTip(), QStringLiteral("Maximiliane-Josephine (tap to switch)")); // the renamed profile has arrived
        PalvoLineIconView *mark = nullptr;
        QTRY_VERIFY((mark = button->findChild<PalvoLineIconView *>(QStringLiteral("swap"))) && mark->isVisible());
        QCOMPARE(mark->icon(), PalvoLineIcon::swapHoriz);
        QCOMPARE(mark->sizeHint(), QSize(swap, swap));
        auto *name = button->findChild<QLabel *>(QStringLiteral("name"));
        // A label without a width has not been laid out yet, and the boxes taken below would be
        // meaningless.
        QTRY_VERIFY(name->width() > 0);
        const QRect nameBox(name->mapTo(button, QPoint(0, 0)), name->size());
        const QRect markBox(mark->mapTo(button, QPoint(0, 0)), mark->size());
        QVERIFY(markBox.left() >= nameBox.right()); // after the name
        if (bottomBar) {
            // The name's parent holds both the name and the swap mark, and its 64 px are shared
            // between them. In the header there is no such limit, and the same name stays whole.
            QCOMPARE(name->parentWidget()->width(), 64);
            QVERIFY2(name->text().endsWith(QChar(0x2026)), qPrintable(name->text()));
            QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
        } else {
            QCOMPARE(name->text(), QStringLiteral("Maximiliane-Josephine"));
        }
    }

    // While the profiles load the dialog shows a spinner, after a failed read
    // the failure; with them, the add item's light circle.
    void profileSwitchDialogLoadingAndFailure()
    {
        PagesWorld w;
        w.settle();
        auto *page = w.show<QWidget>(800, [](QWidget *p) { return new QWidget(p); });
        // A stream made just now has not delivered anything yet, so the dialog is sure to open in
        // its loading state. The settle() before it clears the jobs already in the queue.
        AllProfiles loading(*w.lib.f.db);
        ProfileSwitchServices services{&w.active, &loading, nullptr, nullptr, nullptr, {}, {}, {}};
        ModalBarrier *barrier = ProfileSwitchDialog::open(page, services);
        QVERIFY(barrier->findChild<QProgressBar *>(QStringLiteral("profilesBusy")));
        QTRY_VERIFY(barrier->findChild<QWidget *>(QStringLiteral("profile-1")));
        QVERIFY(!barrier->findChild<QProgressBar *>(QStringLiteral("profilesBusy")));
        // Placed again for the grid: as tall as its content, the add item whole.
        QWidget *card = barrier->content();
        QWidget *add = barrier->findChild<QWidget *>(QStringLiteral("addProfile"));
        // The dialog was first placed around the small spinner. When the profiles replace it, the
        // card has to grow to its new size hint, or the add item at the end would be cut off.
        QTRY_VERIFY(add->isVisible() && card->height() >= card->sizeHint().height());
        QVERIFY(add->height() >= add->sizeHint().height());
        QVERIFY(card->rect().contains(QRect(add->mapTo(card, QPoint(0, 0)), add->size())));
        auto *circle = barrier->findChild<QWidget *>(QStringLiteral("addCircle"));
        QVERIFY(circle);
        QCOMPARE(circle->size(), QSize(80, 80));
        QVERIFY(circle->findChild<PalvoIconView *>(QStringLiteral("addIcon")));
        const QImage drawn = circle->grab().toImage();
        // Both points lie at half the height of the 80 px circle: 1 px in is on its edge, 12 px in
        // is between the edge and the icon in the middle. They must differ, which shows that a
        // ring is drawn around the light fill.
        const QColor ring = drawn.pixelColor(1, 40), inside = drawn.pixelColor(12, 40);
        QVERIFY2(ring.alpha() > 0 && ring != inside, qPrintable(ring.name() + QLatin1Char(' ') + inside.name()));
        QVERIFY(inside.lightness() > 235); // a light circle
        barrier->finish();

        // With the table renamed, the next read of the profiles fails in SQLite. A new stream is
        // needed, since the one above already holds a good answer.
        QVERIFY(w.sql(QStringLiteral("ALTER TABLE profiles RENAME TO profiles_gone")));
        AllProfiles broken(*w.lib.f.db);
        services.profiles = &broken;
        barrier = ProfileSwitchDialog::open(page, services);
        QLabel *failure = nullptr;
        QTRY_VERIFY((failure = barrier->findChild<QLabel *>(QStringLiteral("failure"))));
        // The error text names the table that could not be read, so the reason for the failure has
        // to reach the label.
        QVERIFY2(failure->text().contains(QStringLiteral("profiles")), qPrintable(failure->text()));
        QVERIFY(!barrier->findChild<QProgressBar *>(QStringLiteral("profilesBusy")));
    }

    void sharedFilesAreOffered()
    {
        PagesWorld w;
        // The files are already waiting when the page opens, so the page must look at them on
        // opening and not only react to later changes.
        w.pending.set({QStringLiteral("/inbox/a.mp4"), QStringLiteral("/inbox/b.mp4")});
        w.showLibrary(800);
        // The expected log line is Japanese and ends with the number of files. It has to match the
        // page's line character for character.
        const QString two = QStringLiteral("ライブラリが入れ先を聞く: 2 本");
        QTRY_COMPARE(w.importLog, QStringList{two});
        // Both files go into one sheet; the recorder joins the paths of one call with "|". Two
        // entries here would mean that the page asked once for each file.
        QCOMPARE(w.sheets, QStringList{"/inbox/a.mp4|/inbox/b.mp4"});
        w.pending.set({});
        w.pending.set({QStringLiteral("/inbox/c.mp4")});
        QTRY_COMPARE(w.sheets.size(), 2);
        // The empty list set in between adds neither a sheet nor a log line, so the third file
        // makes exactly the second entry in both.
        QCOMPARE(w.importLog, QStringList({two, QStringLiteral("ライブラリが入れ先を聞く: 1 本")}));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because a Q_OBJECT class is declared in a .cpp file; without it the program does not link.
QTEST_MAIN(TestLibraryPages)
#include "tst_library_pages.moc"
