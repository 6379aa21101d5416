/*
 * Drives a whole player page through a rig that supplies its queue, stored settings, timers, media
 * engine and window, and records what the page asks of them. A test prepares the rig first, as
 * entries, settings and the window's state must be in place when the page opens, and then acts
 * through clicks, synthetic events, emitted signals or reports from the fake engine. Effects
 * inside the page are mostly compared at once. Those that pass through the database or the event
 * loop are waited for with the QTRY macros or with await.
 */
#include "player_page_rig.h"

class TstPlayerPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on both sides of the limits: 599 and 600 wide for compact against wide, 899 and
    // 600 against 900 for a panel over the picture or beside it. The panel is stored as open in
    // all rows, so a missing panel comes from the layout or the queue and not from the setting.
    void layout_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QString>("panel"); // "", "over", "docked"
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<QString>("controls"); // the full bar's flags: dense, fit, collapsible
        const QStringList compact{"back", "title", "favorite", "more", "editLock", "kiosk"};
        const QStringList wide{"back", "list", "title", "voice", "notes", "camera", "favorite", "help", "editLock", "kiosk"};
        QStringList wideOne = wide;
        // With a single entry there is nothing to list, so the bar drops that button and keeps the
        // order of the others.
        wideOne.removeAll(QStringLiteral("list"));
        QTest::newRow("599x800: compact, no panel though stored open")
            << 599 << 800 << 2 << compact << "" << 0 << "fit collapsible";
        QTest::newRow("600x800: wide, panel over the picture") << 600 << 800 << 2 << wide << "over" << 364 << "";
        QTest::newRow("899x600: still over the picture") << 899 << 600 << 2 << wide << "over" << 364 << "";
        QTest::newRow("900x600: docked") << 900 << 600 << 2 << wide << "docked" << 364 << "";
        // Narrower than 600 but wider than tall, so it does not fall back to the compact bar as
        // 599x800 does. It gets the wide bar, a docked panel of 208 instead of 364, and dense
        // controls.
        QTest::newRow("590x400: narrow landscape docks it compact")
            << 590 << 400 << 2 << wide << "docked" << 208 << "dense collapsible";
        QTest::newRow("one entry: no List, no panel") << 900 << 600 << 1 << wideOne << "" << 0 << "";
    }
    void layout()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, entries);
        QFETCH(QStringList, bar);
        QFETCH(QString, panel);
        QFETCH(int, panelWidth);
        QFETCH(QString, controls);
        PageRig rig;
        rig.entries(entries);
        rig.store(QStringLiteral("player_side_panel_open"), QStringLiteral("true"));
        PlayerPage *page = rig.open(w, h);
        QVERIFY(page);
        // The queue's size decides about the list button and the panel, so it is checked before
        // them. A rig that failed to fill the queue then shows up here and not as a layout error.
        QCOMPARE(rig.state().queue.size(), entries);
        QCOMPARE(page->topBar()->controlNames(), bar);
        auto *full = page->findChild<PlayerControlsBar *>();
        QVERIFY(full && full->isVisibleTo(page));
        QStringList flags;
        if (full->flags().dense)
            flags << QStringLiteral("dense");
        if (full->flags().fitPlaybackRow)
            flags << QStringLiteral("fit");
        if (full->flags().practiceCollapsible)
            flags << QStringLiteral("collapsible");
        // The flags are joined in the fixed order dense, fit, collapsible, so the texts in the
        // rows must keep that order. No flag gives an empty text.
        QCOMPARE(flags.join(QLatin1Char(' ')), controls);
        PlaylistSidePanel *queue = page->queuePanel();
        // A panel that was never made and one that is hidden both count as no panel, hence the
        // null check in front.
        QCOMPARE(queue && queue->isVisibleTo(page), !panel.isEmpty());
        if (panel.isEmpty())
            return;
        QCOMPARE(queue->isTranslucent(), panel == QLatin1String("over"));
        QCOMPARE(queue->isCompact(), panelWidth == 208);
        QCOMPARE(queue->width(), panelWidth);
        // Only a docked panel runs the full height of the page; one over the picture is bounded by
        // the picture.
        QCOMPARE(queue->height() == h, panel == QLatin1String("docked"));
        const QRect picture = page->pictureRect();
        // The panel may sit inside other widgets, so its corner is mapped to the page before it is
        // compared with the picture's rectangle, which is in page coordinates.
        const QRect placed(queue->mapTo(page, QPoint(0, 0)), queue->size());
        if (panel == QLatin1String("docked")) {
            QCOMPARE(placed.x(), 0);
            // Docked, the panel takes its width from the picture: with 364 at the left edge, the
            // picture starts at x = 364.
            QCOMPARE(picture.x(), panelWidth);
        } else {
            QCOMPARE(picture.x(), 0);
            QCOMPARE(placed.top(), picture.top());
            QCOMPARE(placed.bottom(), picture.bottom());
        }
    }

    // Files dropped on the picture join the page's playlist; without one there is no target.
    void dropTarget_data()
    {
        QTest::addColumn<qint64>("playlistId"); // 0: none
        QTest::newRow("playlist") << qint64(12);
        QTest::newRow("single video") << qint64(0);
    }
    void dropTarget()
    {
        QFETCH(qint64, playlistId);
        PageRig rig;
        const std::optional<qint64> playlist = playlistId ? std::optional<qint64>(playlistId) : std::nullopt;
        rig.entries(1, playlist);
        PlayerPage *page = rig.open(1000, 700, playlist);
        QVERIFY(page);
        // The drop area, when there is one, is the direct parent of the picture area. Without a
        // playlist the parent is some other widget and the cast gives null.
        auto *drop = qobject_cast<DropTargetArea *>(page->pictureArea()->parentWidget());
        QCOMPARE(drop != nullptr, playlist.has_value());
        if (drop)
            QCOMPARE(drop->size(), page->pictureArea()->size());
    }

    // Files dropped on the picture and added bring the one-time multi-device
    // tip, only while it has not been seen.
    void aDropAsksForTheMultiDeviceTip_data()
    {
        QTest::addColumn<QString>("seen"); // the stored flag; empty: none stored
        QTest::addColumn<bool>("shown");
        QTest::newRow("never seen") << QString() << true;
        QTest::newRow("seen") << QStringLiteral("true") << false;
    }
    void aDropAsksForTheMultiDeviceTip()
    {
        QFETCH(QString, seen);
        QFETCH(bool, shown);
        PageRig rig;
        rig.entries(1, 12);
        // Playlist 12 gets a real row in the database, since the drop has to add a video to it
        // there and not only in the rig's queue.
        DB_OK(await(rig.scope.get(appDatabaseProvider).customStatement(QStringLiteral(
            "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES (12, 1, 'Moves', 1, 5, 0);"))));
        if (!seen.isEmpty())
            rig.store(QStringLiteral("multi_device_tip_seen"), seen);
        int asked = 0;
        // Counts the request and then runs the real check. This keeps two things apart: the page
        // asks after a drop in both rows, and only the stored flag decides whether a tip appears.
        rig.firstUploadTip = [&rig, &asked](QWidget *context) {
            ++asked;
            MultiDeviceTip::showIfFirstUpload(context, *rig.settings);
        };
        PlayerPage *page = rig.open(1000, 700, 12);
        QVERIFY(page);
        auto *drop = qobject_cast<DropTargetArea *>(page->pictureArea()->parentWidget());
        QVERIFY(drop);
        QSignalSpy added(drop, &DropTargetArea::added);
        QSignalSpy failed(drop, &DropTargetArea::failed);
        QMimeData mime;
        // Both events only point to this mime data, so it has to live until the drop has been
        // delivered.
        mime.setUrls({QUrl::fromLocalFile(TestClips::short1500ms())});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &dropped);
        // Waiting for either signal ends the wait at once when adding fails; the next line then
        // tells which one came. The long limit covers the work on a real clip file.
        QTRY_VERIFY_WITH_TIMEOUT(added.size() + failed.size() > 0, 30000);
        QCOMPARE(added.size(), 1);
        QTRY_COMPARE(asked, 1);
        const auto tipShown = [&rig] {
            const auto tips = rig.root.findChildren<MultiDeviceTip *>();
            return std::any_of(tips.begin(), tips.end(), [](MultiDeviceTip *t) { return t->isVisible(); });
        };
        // The seen flag is read on the database's thread: once that answered, the tip shows or never will.
        DB_OK(await(rig.scope.get(appDatabaseProvider).customStatement(QStringLiteral("SELECT 1"))));
        // In the row that expects no tip this passes at its first try. The check is therefore
        // repeated after another turn of the event loop, to catch a tip that comes late.
        QTRY_COMPARE(tipShown(), shown);
        QCoreApplication::processEvents();
        QCOMPARE(tipShown(), shown);
    }

    // At most one panel is open; only the queue panel's wish is stored.
    void panels()
    {
        PageRig rig;
        rig.entries(3);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        // Reads the flag back from the settings store, so it tests what was saved and not the
        // page's own state. A failed read counts as closed.
        const auto stored = [&rig] { return await(rig.settings->getPlayerSidePanelOpen()).valueOr(false); };
        QVERIFY(page->sidePanelOpen());
        QVERIFY(page->queuePanel()->isVisibleTo(page));

        auto *full = page->findChild<PlayerControlsBar *>();
        QVERIFY(full);
        // Emitting the bar's signal stands in for a click and tests how the page is wired to it.
        Q_EMIT full->practiceExpandToggled();
        QVERIFY(page->practiceExpanded() && full->flags().practiceExpanded);
        page->toggleCameraPanel();
        QVERIFY(page->cameraOpen());
        QVERIFY(!page->pictureArea()->cameraSlot()->isHidden());
        QVERIFY(full->flags().showRecordingStrip); // the camera panel brings the clip strip
        page->toggleNotesPanel();
        // Opening the notes closes both others, also the queue panel that was open from the start.
        QVERIFY(page->notesOpen() && !page->cameraOpen() && !page->sidePanelOpen());
        QVERIFY(!page->queuePanel()->isVisibleTo(page));
        QVERIFY(!page->notesSlot()->isHidden());
        QVERIFY(page->pictureArea()->cameraSlot()->isHidden());

        page->toggleSidePanel();
        QVERIFY(page->sidePanelOpen() && !page->notesOpen() && !page->cameraOpen());
        QVERIFY(page->notesSlot()->isHidden());
        QVERIFY(page->queuePanel()->isVisibleTo(page));
        // Saving is asynchronous, so the stored value is waited for, while the panel itself must
        // already have changed.
        QTRY_VERIFY(stored());
        page->toggleSidePanel();
        QTRY_VERIFY(!stored());
        QVERIFY(!page->queuePanel()->isVisibleTo(page));

        // A spoken command opens the camera and leaves the others alone.
        page->toggleNotesPanel();
        page->openCameraPanel();
        QVERIFY(page->notesOpen() && page->cameraOpen());
    }

    // The camera slot holds the panel while it is open; the layout toggle switches
    // the panel's place, stores it and sets the scope's layout mode.
    void theCameraPanelAndItsLayoutToggle()
    {
        PageRig rig;
        rig.entries(1);
        PanelRig panelRig(rig);
        std::unique_ptr<CameraRecorderNotifier> &recorder = panelRig.recorder;
        PlayerPage *page = rig.open(1200, 800);
        QVERIFY(page);
        // The panel is made on demand: there is none before the camera is opened, and none again
        // after it is closed.
        QVERIFY(!page->cameraPanel());
        page->toggleCameraPanel();
        QVERIFY(page->cameraPanel());
        QCOMPARE(page->cameraPanel()->parentWidget(), page->pictureArea()->cameraSlot());
        QTRY_COMPARE(recorder->state().status, CameraStatus::ready); // opened after its first frame
        QTRY_COMPARE(page->cameraPanel()->size(), page->pictureArea()->cameraSlot()->size());

        PipLayoutModeState &layout = rig.scope.get(pipLayoutModeProvider);
        QCOMPARE(layout.value(), PipLayoutMode::sideBySide);
        // Kept to prove that the toggle really moves the slot and does not only change the mode's
        // value.
        const QRect beside = page->pictureArea()->cameraSlot()->geometry();
        Q_EMIT page->pictureArea()->layoutModeToggleRequested();
        QCOMPARE(layout.value(), PipLayoutMode::overlay);
        // The fallback for a failed read is the mode that is not expected, so a read error cannot
        // pass for success. The second toggle below swaps both values for the same reason.
        QTRY_COMPARE(await(rig.settings->getPipLayoutMode()).valueOr(PipLayoutMode::sideBySide), PipLayoutMode::overlay);
        QVERIFY(page->pictureArea()->layout().cameraOverPicture);
        QVERIFY(page->pictureArea()->cameraSlot()->geometry() != beside);
        Q_EMIT page->pictureArea()->layoutModeToggleRequested();
        QTRY_COMPARE(await(rig.settings->getPipLayoutMode()).valueOr(PipLayoutMode::overlay), PipLayoutMode::sideBySide);

        // The strip over the seek bar shows the video's clips.
        auto *strip = page->findChild<PlayerControlsBar *>()->recordingStrip();
        QVERIFY(strip->isHidden());
        AppDatabase &db = rig.scope.get(appDatabaseProvider);
        // The clip refers to the video by its id, so the row is put in place first. OR IGNORE
        // keeps a row that is already there.
        DB_OK(await(db.customStatement("INSERT OR IGNORE INTO videos (id, title, kind) VALUES (?, 'v', 'local')",
                                       {page->controller().state().video->id})));
        QFuture<void> added = rig.scope.get(recordingChunksProvider)
                                  .of(page->controller().state().video->id)
                                  .addChunk(1000, 2000, "/r/none.mp4", "video");
        // The clip must be saved before the strip is checked. Otherwise the strip could be hidden
        // for lack of a clip and not for lack of a length.
        QTRY_VERIFY(added.isFinished());
        QVERIFY(strip->isHidden()); // the video's length is not known yet
        // With the length known, the clip at 1000 can be placed on a strip of 60000, and the strip
        // appears.
        rig.media->reportDuration(60000);
        QTRY_VERIFY(!strip->isHidden());

        // The panel's close button closes the panel; the recorder keeps its camera.
        qobject_cast<CameraPip *>(page->cameraPanel())->closeButton()->click();
        QTRY_VERIFY(!page->cameraOpen());
        QVERIFY(!page->cameraPanel());
        // The null check comes first because the cast that follows is not checked at run time.
        QVERIFY(panelRig.cam.camera.last && !static_cast<FakeCameraController *>(panelRig.cam.camera.last)->disposed());
    }

    // Covers both ways out of the page, the back action and plain deletion. The failing column
    // names the part that is told to fail, "media" or "practice"; an empty text lets both succeed.
    // Deletion expects no route, as the page must not navigate when it is merely taken down.
    void leaving_data()
    {
        QTest::addColumn<bool>("byBack");
        QTest::addColumn<qint64>("playlistId"); // 0: none
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("gos");
        const qint64 none = 0, twelve = 12;
        QTest::newRow("back with playlist 12") << true << twelve << "" << QStringList{"/library/12"};
        QTest::newRow("back without a playlist") << true << none << "" << QStringList{"/library"};
        QTest::newRow("back, the engine fails to stop") << true << twelve << "media" << QStringList{"/library/12"};
        QTest::newRow("back, the practice timer fails") << true << twelve << "practice" << QStringList{"/library/12"};
        QTest::newRow("disposal") << false << twelve << "" << QStringList{};
        QTest::newRow("disposal, the engine fails to stop") << false << twelve << "media" << QStringList{};
    }
    void leaving()
    {
        QFETCH(bool, byBack);
        QFETCH(qint64, playlistId);
        const std::optional<qint64> playlist = playlistId ? std::optional<qint64>(playlistId) : std::nullopt;
        QFETCH(QString, failing);
        QFETCH(QStringList, gos);
        PageRig rig;
        rig.entries(2, playlist);
        QVERIFY(rig.open(1000, 700, playlist));
        QCOMPARE(rig.practice.calls, QStringList{"attach"});
        // The failures are switched on only after opening, so they hit the cleanup and not the
        // start of the session.
        rig.media->failStop = failing == QLatin1String("media");
        rig.practice.failDetach = failing == QLatin1String("practice");
        rig.play();
        rig.page->controller().setMetronomeEnabled(true);
        // The metronome must be running, or the stop looked for later would prove nothing.
        QVERIFY(ClickLog::calls().filter(QStringLiteral("start")).size() == 1);
        // Emptied so that the log holds only what leaving the page causes.
        ClickLog::calls().clear();
        if (byBack)
            rig.page->goBack();
        else
            delete rig.page;
        // Compared without waiting: the engine has to be told to stop inside the call itself, also
        // when that stop then fails.
        QCOMPARE(rig.mediaStops, 1); // at once, before the route changes
        QTRY_COMPARE(rig.gos, gos);
        // Counted again after the route has changed, as the teardown must not stop the engine a
        // second time.
        QCOMPARE(rig.mediaStops, 1);
        QVERIFY2(ClickLog::calls().contains(QStringLiteral("stop")), qPrintable(ClickLog::calls().join(',')));
        // The call after "attach" has to be "detach", also in the row where detaching fails. When
        // there is no second call, mid gives an empty list and the comparison fails cleanly.
        QCOMPARE(rig.practice.calls.mid(1, 1), QStringList{"detach"});
    }

    // Taps on the bar's own buttons, which rebuild or leave the page under them.
    void barButtons()
    {
        PageRig rig;
        rig.entries(2);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        // Looks the button up by name for each tap, because an earlier tap may have rebuilt the
        // bar and made an old pointer invalid.
        const auto tap = [page](const char *name) {
            auto *w = page->topBar()->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(w, name);
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        };
        tap("notes");
        QVERIFY(page->notesOpen());
        tap("notes");
        QVERIFY(!page->notesOpen());
        tap("favorite");
        QVERIFY(rig.state().video->isFavorite);
        QVERIFY(!page->sidePanelOpen()); // the notes closed it
        tap("list");
        QVERIFY(page->sidePanelOpen());
        tap("back");
        // The rig opens with playlist 12 unless told otherwise, hence the route.
        QTRY_COMPARE(rig.gos, QStringList{"/library/12"});
        QCOMPARE(rig.mediaStops, 1);
    }

    // Each row is a small script played against fake timers. The expected text holds one word per
    // question mark, in order, so a row with two checks needs two words.
    void autoHide_data()
    {
        QTest::addColumn<QString>("mode");     // stored "auto_hide_mode"; empty: no settings read yet
        QTest::addColumn<QString>("script");   // steps, see below
        QTest::addColumn<QString>("expected"); // "full", "minimal", "none" at each "?"
        // m: mouse move; p/r: press/release; e/l: enter/leave the controls;
        // a<ms>: time passes; P: pause; R: a rest break starts; ?: check
        QTest::newRow("2 s after the last move") << "minimize" << "m a1900 m a1900 ? a100 ?" << "full minimal";
        // A press and its release give 5 s, although the stored time is 2 s: full at 4900, minimal
        // at 5000.
        QTest::newRow("press and release: 5 s") << "minimize" << "p r a4900 ? a100 ?" << "full minimal";
        QTest::newRow("held pointer never hides") << "minimize" << "p a60000 ? r a4900 ? a100 ?"
                                                  << "full full minimal";
        QTest::newRow("over the controls never hides; leaving restarts")
            << "minimize" << "m e a60000 ? l a1900 ? a100 ?" << "full full minimal";
        QTest::newRow("hide leaves nothing") << "hide" << "m a2000 ?" << "none";
        QTest::newRow("off never hides") << "off" << "m a60000 ?" << "full";
        QTest::newRow("a move shows them again") << "minimize" << "m a2000 ? m ?" << "minimal full";
        // A pause brings the controls back by itself, with no pointer movement and no time
        // passing.
        QTest::newRow("pause shows everything at once") << "hide" << "m a2000 ? P ?" << "none full";
        // The controls stay minimal during the break while the top bar returns, which the check
        // writes as "minimal+bar".
        QTest::newRow("rest break keeps the top bar") << "minimize" << "m a2000 ? R ?" << "minimal minimal+bar";
        QTest::newRow("before the settings: minimize, 3 s") << "" << "m a2900 ? a100 ?" << "full minimal";
        QTest::newRow("nothing hides before the first activity") << "minimize" << "a60000 ?" << "full";
    }
    void autoHide()
    {
        QFETCH(QString, mode);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        PageRig rig;
        rig.entries(2);
        // Gives the video's completion a rest break to start, which the R step relies on and
        // verifies.
        rig.f.store.settings[QStringLiteral("rest_seconds")] = QStringLiteral("10");
        if (!mode.isEmpty()) {
            rig.store(QStringLiteral("auto_hide_mode"), mode);
            rig.store(QStringLiteral("auto_hide_seconds"), QStringLiteral("2"));
        }
        // The last argument is false only in the row without a stored mode, where the page has to
        // work with its defaults.
        PlayerPage *page = rig.open(1000, 700, 12, !mode.isEmpty());
        QVERIFY(page);
        rig.play();
        QStringList seen;
        for (const QString &step : script.split(QLatin1Char(' '))) {
            switch (step.at(0).toLatin1()) {
            case 'm': rig.moveMouse(); break;
            case 'p': QTest::mousePress(rig.titleWidget(), Qt::LeftButton, {}, QPoint(5, 5)); break;
            case 'r': QTest::mouseRelease(rig.titleWidget(), Qt::LeftButton, {}, QPoint(5, 5)); break;
            case 'e': {
                // Sent straight to the controls, so the result does not depend on where the real
                // cursor is.
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(page->controlsArea(), &enter);
                break;
            }
            case 'l': {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(page->controlsArea(), &leave);
                break;
            }
            // The digits after the letter are milliseconds: "a1900" moves the fake timers by 1900
            // and no real time is spent.
            case 'a': rig.f.timers.advanceMs(step.mid(1).toInt()); break;
            case 'P': rig.media->reportPlaying(false); break;
            case 'R': rig.media->reportCompleted(); QVERIFY(rig.state().isResting); break;
            case '?': {
                const PlayerPage::Controls c = page->controlsShown();
                // A suffix is added when the top bar does not match the controls: "+bar" when it
                // shows without full controls, "-bar" when it is missing beside them. A plain word
                // thus also proves that both agree.
                QString s = c == PlayerPage::Controls::full ? "full" : c == PlayerPage::Controls::minimal ? "minimal" : "none";
                // The top bar goes with the controls, except during a rest break.
                if (rig.chromeShown() != (c == PlayerPage::Controls::full))
                    s += rig.chromeShown() ? "+bar" : "-bar";
                if (c == PlayerPage::Controls::none)
                    QCOMPARE(page->controlsArea()->height(), 0);
                // The tap hint stands in for controls that are gone altogether.
                QCOMPARE(page->pictureArea()->tapHint()->isVisibleTo(page->pictureArea()),
                         c == PlayerPage::Controls::none);
                seen << s;
                break;
            }
            }
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), expected);
    }

    // The controls take the room their rows need, also when a row opens inside them.
    void controlsTakeTheirHeight()
    {
        // The narrow portrait size is used because the practice row can be folded there, which
        // gives the controls two heights to compare.
        PageRig rig;
        rig.entries(1);
        PlayerPage *page = rig.open(599, 800);
        QVERIFY(page);
        auto *full = page->findChild<PlayerControlsBar *>();
        QVERIFY(full && full->flags().practiceCollapsible);
        const int collapsed = page->controlsArea()->height();
        QCOMPARE(collapsed, full->heightForWidth(page->width()));
        Q_EMIT full->practiceExpandToggled();
        QTRY_VERIFY(page->controlsArea()->height() > collapsed);
        QCOMPARE(page->controlsArea()->height(), full->heightForWidth(page->width()));
        // QRect::bottom() is the last row inside the rectangle, so the controls must begin one
        // below it, with neither gap nor overlap.
        QCOMPARE(page->pictureRect().bottom() + 1, page->controlsArea()->y());
    }

    // A change of the controls' size eases in 180 ms, ease-out cubic, from the height they had.
    void controlsSizeAnimates()
    {
        PageRig rig;
        rig.entries(1);
        rig.store(QStringLiteral("auto_hide_mode"), QStringLiteral("hide"));
        rig.store(QStringLiteral("auto_hide_seconds"), QStringLiteral("2"));
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        // Switched on only after the page is open, so its first layout is settled and the full
        // height measured next is final.
        ReducedMotion::overrideForTesting(false);
        const int full = page->controlsArea()->height();
        QVERIFY(full > 0);
        rig.play();
        rig.moveMouse();
        // Exactly the stored 2 s, in fake time. The size animation is a real one and has only just
        // started, so it can still be caught running.
        rig.f.timers.advanceMs(2000);
        QCOMPARE(page->controlsShown(), PlayerPage::Controls::none);
        QVariantAnimation *a = page->controlsAnimation();
        QCOMPARE(a->state(), QAbstractAnimation::Running);
        QCOMPARE(a->duration(), 180);
        QCOMPARE(a->easingCurve().type(), QEasingCurve::OutCubic);
        // Starting from the current height avoids a jump at the first frame.
        QCOMPARE(a->startValue().toInt(), full);
        a->setCurrentTime(90);
        // At half the time an ease-out cubic has done 1 - 0.5 * 0.5 * 0.5 = 0.875 of the way,
        // which leaves an eighth of the height: 20 of 160, for instance. A linear run would still
        // be at half and fail.
        QVERIFY(page->controlsArea()->height() > 0 && page->controlsArea()->height() < full / 2);
        a->setCurrentTime(180);
        QCOMPARE(page->controlsArea()->height(), 0);
        QCOMPARE(page->pictureRect().bottom(), page->height() - 1); // the picture takes the room
    }

    // The queue panel slides in from its right edge over 280 ms each time it is
    // opened, its entries popping in meanwhile, and the page draws without a
    // painter clash while both move.
    void queuePanelSlidesIn()
    {
        PageRig rig;
        rig.entries(3);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        ReducedMotion::overrideForTesting(false);
        // The panel is open from the start, so it is closed first; the second toggle is the
        // opening under test.
        page->toggleSidePanel();
        QVERIFY(!page->queuePanelBox()->isVisible());
        page->toggleSidePanel();
        SlideInPanel *box = page->queuePanelBox();
        QVERIFY(box->isVisible());
        // Read before the event loop runs again, so this is the very first value. It lies just
        // above zero, and the box already counts as visible.
        QCOMPARE(box->reveal(), 0.0001);
        QCOMPARE(box->child(), page->queuePanel());
        QTRY_COMPARE(box->animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(box->animation()->duration(), 280);

        // The message handler must be a plain function pointer, so its lambda cannot capture. A
        // static pointer is how it reaches the local list.
        static QStringList *sink = nullptr;
        QStringList warnings;
        sink = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (sink)
                *sink << m;
        });
        // Paused so that real time cannot move the animation between setting its position and
        // measuring the widths.
        box->animation()->pause();
        box->animation()->setCurrentTime(140);
        const int shown = page->queuePanel()->parentWidget()->width();
        // Half of 280 ms gives 0.875 with an ease-out cubic. A box 364 wide shows 318.5, which
        // lround takes to 319.
        QCOMPARE(shown, int(std::lround(box->width() * 0.875)));
        // Only the visible width grows; the panel's own corner stays at the corner of the box.
        QCOMPARE(page->queuePanel()->mapTo(page, QPoint(0, 0)), box->mapTo(page, QPoint(0, 0))); // in its place
        const QImage frame = page->grab().toImage();
        box->animation()->setCurrentTime(280);
        // Painted once more at the end of the slide, so its last state is covered by the warning
        // check too.
        page->grab();
        // The former handler goes back before the sink is cleared, and both happen before the
        // local list is destroyed, as later messages must not be written to it.
        qInstallMessageHandler(previous);
        sink = nullptr;
        // Only messages that mention painting count, in any case; other output from Qt does not
        // fail the test.
        QVERIFY2(warnings.filter(QStringLiteral("paint"), Qt::CaseInsensitive).isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(!frame.isNull());
        QCOMPARE(page->queuePanel()->parentWidget()->width(), box->width());
    }

    // The state can come from two sources: the window may be maximized when the page opens, or
    // change later through events. A row may use either, and the last state wins.
    void window_data()
    {
        QTest::addColumn<bool>("maximizedAtOpening");
        QTest::addColumn<QString>("events"); // M maximize, U unmaximize
        QTest::addColumn<bool>("over");
        QTest::newRow("normal window") << false << "" << false;
        QTest::newRow("maximized at opening") << true << "" << true;
        QTest::newRow("maximize event") << false << "M" << true;
        QTest::newRow("maximize, then restore") << false << "MU" << false;
    }
    void window()
    {
        QFETCH(bool, maximizedAtOpening);
        QFETCH(QString, events);
        QFETCH(bool, over);
        PageRig rig;
        rig.entries(1);
        // Set before opening, since no event announces a state the window already has.
        rig.window.max = maximizedAtOpening;
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        for (QChar e : events)
            e == QLatin1Char('M') ? rig.window.maximize() : rig.window.unmaximize();
        QCOMPARE(page->isMaximized(), over);
        QCOMPARE(page->topBarOverPicture(), over);
        QCOMPARE(page->pictureRect().y(), over ? 0 : page->topBar()->height());
        // With the bar over the picture the badges move down from 12 to 64, so that the bar does
        // not cover them.
        QCOMPARE(page->pictureArea()->badgeSlot()->y(), over ? 64 : 12);
    }

    // The lock follows changes of playing and nothing else. The position report between the
    // changes adds no call, and deleting the page while it plays releases the lock with a last
    // false.
    void wakeLock()
    {
        PageRig rig;
        rig.entries(1);
        QVERIFY(rig.open(1000, 700));
        QCOMPARE(rig.wake.calls, QList<bool>{}); // nothing at the first build
        rig.media->reportPlaying(true);
        rig.media->reportPosition(1500);
        rig.media->reportPlaying(false);
        rig.media->reportPlaying(true);
        QCOMPARE(rig.wake.calls, (QList<bool>{true, false, true}));
        delete rig.page;
        QCOMPARE(rig.wake.calls, (QList<bool>{true, false, true, false}));
    }

    // Opening: loadSession after the first frame, the help asked for, settings
    // applied and the wake attention made only while the page is there.
    void opening_data()
    {
        QTest::addColumn<bool>("closeEarly");
        QTest::newRow("stays open") << false;
        QTest::newRow("closed before the settings arrive") << true;
    }
    void opening()
    {
        QFETCH(bool, closeEarly);
        PageRig rig;
        rig.entries(2);
        rig.store(QStringLiteral("voice_duck_volume_percent"), QStringLiteral("45"));
        rig.store(QStringLiteral("player_side_panel_open"), QStringLiteral("false"));
        // The last argument leaves the posted work waiting, so the state before the first frame
        // can be checked.
        PlayerPage *page = rig.open(1000, 700, 12, true, false);
        QVERIFY(page);
        QVERIFY(rig.media->opens().isEmpty());
        QVERIFY(page->sidePanelOpen()); // wanted until the stored flag is read
        if (closeEarly) {
            // Keeps the database worker busy (first in, first out) so no read can
            // answer before the page is closed.
            rig.scope.get(appDatabaseProvider)
                .customSelect(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                             "WHERE x < 3000000) SELECT count(*) FROM c"));
        }
        // Runs what the page posted for after its first frame. Until then nothing was opened in
        // the engine.
        rig.f.timers.runPosted();
        QCOMPARE(rig.media->opens().size(), 1);
        if (closeEarly)
            delete rig.page; // before any read has answered
        else
            QTRY_COMPARE(rig.helpSeen.asked, QStringList{"help_seen_player"});
        // Every queued read finishes (one worker, first in first out).
        await(rig.scope.get(appDatabaseProvider).customSelect(QStringLiteral("SELECT 1")));
        QCoreApplication::processEvents();
        // The first round of answers may have queued further reads, so the queue is drained a
        // second time before the outcome is judged.
        await(rig.scope.get(appDatabaseProvider).customSelect(QStringLiteral("SELECT 1")));
        if (closeEarly) {
            QCoreApplication::processEvents();
            // Answers that come after the page is gone must not make a wake attention, as nobody
            // would be left to dispose of it.
            QCOMPARE(rig.wakesMade.size(), 0);
            return;
        }
        QTRY_COMPARE(rig.wakesMade.size(), 1);
        QCOMPARE(rig.wakesMade[0].duckPercent, 45);
        // Only the volume of 45 was stored. The 4 seconds and the pause on waking are the
        // defaults.
        QCOMPARE(rig.wakesMade[0].restoreSeconds, 4);
        QVERIFY(rig.wakesMade[0].pauseOnWake);
        QVERIFY(!rig.page->sidePanelOpen());
        delete rig.page;
        // The page owns what it made: deleting it disposes of the wake attention exactly once.
        QCOMPARE(rig.wakesDisposed, 1);
    }

    // The wake word interrupts the video, and the command spoken after it has to wait until the
    // sound is restored. Acting sooner would seek while the interruption is still being undone.
    void voiceCommandsWaitForTheSoundToComeBack()
    {
        PageRig rig;
        rig.entries(2);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        // The wake attention is made only after the settings are read, so the test waits for it
        // before it pretends to hear anything.
        QTRY_COMPARE(rig.wakesMade.size(), 1);
        QList<VoiceCommand> performed;
        connect(page, &PlayerPage::voiceCommandReady, this, [&](VoiceCommand c) { performed << c; });
        rig.woke();
        rig.heard(VoiceCommand::seekBack10);
        // Hearing the command already resolves the wake, though the command itself is still held
        // back.
        QCOMPARE(rig.wakeCalls, (QStringList{"wake", "resolve"}));
        QVERIFY(performed.isEmpty()); // the video resumes first
        rig.restore->finish();
        // The held command comes out once the restore has finished, and the list proves it comes
        // only once.
        QTRY_COMPARE(performed, QList<VoiceCommand>{VoiceCommand::seekBack10});
    }
};

QTEST_MAIN(TstPlayerPage)
#include "tst_player_page.moc"
