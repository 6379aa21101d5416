// Titles and names as families type them (one word longer than any row,
// Japanese without spaces, emoji) stay inside the row, card, bar or dialog that
// shows them: at most two lines (one in the player's bar), the cut marked "…".
#include "pages_world.h"

#include "core/widgets/elided_label.h"
#include "features/library/view/playlist_tiles.h"
#include "features/library/view/rename_dialog.h"
#include "features/library/view/video_row.h"
#include "features/player/view/top_bar.h"
#include "features/sync/view/my_share_modals.h"

#include <QPushButton>

namespace {

QString longWord()
{
    return QStringLiteral("Choreography").repeated(21).left(250); // 250 bytes, no space
}

QString longJapanese()
{
    return QStringLiteral("みんなで踊ろう夏祭りのダンス練習").repeated(5); // 80 letters, 240 bytes
}

QString emojiName()
{
    return QStringLiteral("Dance 💃🕺🎶 party ") + QStringLiteral("🎉").repeated(40);
}

// What the label shows: at most `lines` lines, each inside the label, and,
// since these texts cannot fit, the last one ending in "…".
void checkCut(const QLabel *label, int lines)
{
    const QStringList shown = label->text().split(QLatin1Char('\n'));
    QVERIFY2(shown.size() <= lines, qPrintable(label->text()));
    QVERIFY2(shown.last().endsWith(QChar(0x2026)), qPrintable(label->text()));
    for (const QString &line : shown)
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(), qPrintable(line));
    QVERIFY2(label->heightForWidth(label->width()) <= label->height() || !label->hasHeightForWidth(),
             qPrintable(QStringLiteral("needs %1, given %2").arg(label->heightForWidth(label->width())).arg(label->height())));
}

// The layouts' pending requests answered: a widget added to a shown window is
// placed at the next turn of the event loop.
void laidOut(PagesWorld &w)
{
    w.root.layout()->activate();
    QCoreApplication::processEvents();
}

// `inner` lies inside `outer`, both as laid out on screen.
void checkInside(const QWidget *inner, const QWidget *outer)
{
    const QRect box(inner->mapTo(outer->window(), QPoint()), inner->size());
    const QRect room(outer->mapTo(outer->window(), QPoint()), outer->size());
    QVERIFY2(room.contains(box), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                                                .arg(inner->objectName())
                                                .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                                                .arg(room.width()).arg(room.height())));
}

} // namespace

class TestLongTitles : public QObject
{
    Q_OBJECT

    static void titles()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("250-byte word") << longWord();
        QTest::newRow("Japanese") << longJapanese();
        QTest::newRow("emoji") << emojiName();
    }

private Q_SLOTS:
    void videoRows_data()
    {
        titles();
    }
    void videoRows()
    {
        QFETCH(QString, title);
        PagesWorld w;
        Video v;
        v.id = 7;
        v.kind = QStringLiteral("local");
        v.title = title;
        v.filePath = QStringLiteral("/media/a.mp4");
        // The playlist page's row with its actions, and the queue panel's dense one.
        VideoRow::Options editable;
        editable.showActions = true;
        editable.onRename = [] {};
        editable.onDelete = [] {};
        VideoRow::Options compact;
        compact.compact = true;
        compact.highlighted = true;
        for (const VideoRow::Options &o : {editable, compact}) {
            auto *row = w.show<VideoRow>(420, [&](QWidget *p) { return new VideoRow(v, o, &w.rotations, p); });
            QVERIFY(row);
            laidOut(w);
            QVERIFY2(row->minimumSizeHint().width() <= 420, qPrintable(QString::number(row->minimumSizeHint().width())));
            checkInside(row, &w.root);
            checkInside(row->titleLabel(), row);
            checkCut(row->titleLabel(), 2);
            QCOMPARE(row->titleLabel()->toolTip(), title);
            // A new title in place is cut the same way.
            Video renamed = v;
            renamed.title = title + title;
            QVERIFY(row->setVideo(renamed));
            laidOut(w);
            checkCut(row->titleLabel(), 2);
            delete row;
        }
    }

    void playlistCard_data()
    {
        titles();
    }
    void playlistCard()
    {
        QFETCH(QString, title);
        PagesWorld w;
        Playlist p;
        p.id = 3;
        p.name = title;
        p.color = 0xFF4CAF50;
        auto *tile = w.show<PlaylistTile>(220, [&](QWidget *parent) {
            return new PlaylistTile(p, true, {[] {}, [] {}}, w.streams, &w.rotations, nullptr, parent);
        });
        QVERIFY(tile);
        laidOut(w);
        QTRY_VERIFY(tile->findChild<ElidedLabel *>(QStringLiteral("name")));
        const ElidedLabel *name = tile->findChild<ElidedLabel *>(QStringLiteral("name"));
        checkInside(tile, &w.root);
        checkInside(name, tile);
        checkCut(name, 2);
        QCOMPARE(name->fullText(), title);
    }

    void playerTopBar_data()
    {
        titles();
    }
    void playerTopBar()
    {
        QFETCH(QString, title);
        PagesWorld w;
        auto *bar = w.show<PlayerTopBar>(800, [&w](QWidget *p) {
            return new PlayerTopBar(KitServices{.editLock = &w.lock, .helpSeen = &w.helpSeen}, p);
        });
        QVERIFY(bar);
        TopBarModel model;
        model.title = title;
        model.offerList = true;
        bar->setModel(model);
        QTRY_VERIFY(bar->title() && bar->title()->isVisible());
        laidOut(w);
        checkInside(bar, &w.root);
        checkCut(bar->title(), 1);
        // Every button of the bar keeps its place beside it.
        for (const QString &control : bar->controlNames()) {
            const QWidget *shown = bar->findChild<QWidget *>(control);
            QVERIFY2(shown, qPrintable(control));
            checkInside(shown, bar);
        }
    }

    // The delete confirmation, the rename dialog and the sync status of one video:
    // each keeps its buttons in the window.
    void dialogs_data()
    {
        titles();
    }
    void dialogs()
    {
        QFETCH(QString, title);
        PagesWorld w;
        auto *page = w.show<QWidget>(800, [](QWidget *p) { return new QWidget(p); });
        QVERIFY(page);

        ModalBarrier *confirm = showDeleteConfirmDialog(page, title, [](std::optional<bool>) {});
        QTRY_VERIFY(confirm->findChild<QPushButton *>(QStringLiteral("confirm"))->isVisible());
        const auto *subject = confirm->findChild<ElidedLabel *>(QStringLiteral("subject"));
        QVERIFY(subject);
        checkCut(subject, 2);
        checkInside(confirm->findChild<QPushButton *>(QStringLiteral("confirm")), &w.root);
        checkInside(confirm->findChild<QPushButton *>(QStringLiteral("cancel")), &w.root);
        confirm->finish(false);

        ModalBarrier *rename = RenameDialog::open(page, title, [](std::optional<QString>) {});
        auto *dialog = rename->findChild<RenameDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->okButton()->isVisible());
        checkInside(dialog->field(), &w.root);
        checkInside(dialog->okButton(), &w.root);
        rename->finish(QVariant());

        Video v;
        v.id = 7;
        v.kind = QStringLiteral("local");
        v.title = title;
        QWidget *status = VideoSyncStatusModal::show(page, VideoSyncState::notSynced, v);
        QVERIFY(status);
        QTRY_VERIFY(status->isVisible());
        const auto *chip = status->findChild<ElidedLabel *>(QStringLiteral("videoChip"));
        QVERIFY(chip);
        checkCut(chip, 2);
        QVERIFY2(status->width() <= 480, qPrintable(QString::number(status->width())));
        checkInside(chip, status);
        status->close();
    }
};

QTEST_MAIN(TestLongTitles)
#include "tst_long_titles.moc"
