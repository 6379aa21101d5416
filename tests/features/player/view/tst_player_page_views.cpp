#include "player_page_rig.h"

// The page's views as a family sees them: their look in each language, the
// metronome's and the notes' views, the top bar's entries and the caption.
class TstPlayerPageViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The page as a family sees it, per language and window size: no text cut or
    // squeezed, none past the window, none faint on its ground, none left in
    // English (the program's own look checks over the shown widgets and a picture
    // of them), for the page, its metronome dialog and its camera panel; and the
    // sizes its look is drawn to.
    void theLookInEachLanguage_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QSize>("size");
        for (const char *tag : {"en", "fr", "ja"})
            for (const QSize size : {QSize(1600, 1000), QSize(800, 600)})
                QTest::addRow("%s %dx%d", tag, size.width(), size.height()) << QString::fromLatin1(tag) << size;
    }
    void theLookInEachLanguage()
    {
        QFETCH(QString, tag);
        QFETCH(QSize, size);
        // The program's own look (its style rules size sliders and buttons), for this test only.
        const QString sheet = qApp->styleSheet();
        const QPalette palette = QApplication::palette();
        const QFont font = QApplication::font();
        ChildFriendlyTheme::install(*qobject_cast<QApplication *>(qApp));
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheet);
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        });
        PageRig rig;
        rig.localeController.apply(tag).waitForFinished();
        rig.entries(1);
        PanelRig panelRig(rig);
        std::unique_ptr<CameraRecorderNotifier> &recorder = panelRig.recorder;
        PlayerPage *page = rig.open(size.width(), size.height());
        QVERIFY(page);
        LookRules rules = lookRulesFor(tag, QStringLiteral(PALVO_SAME_AS_ENGLISH));
        rules.fixedEnglish = {QStringLiteral("BPM"), QStringLiteral("OK")};
        // Symbols of the badge and congratulation are their own; the title is cut on purpose.
        rules.ellipsisPlaces = {QRegularExpression(QStringLiteral("#title$"))};
        const auto findings = [&](const QString &screen) {
            QApplication::processEvents();
            rules.where = QStringLiteral("%1 | %2 | %3x%4").arg(screen, tag).arg(size.width()).arg(size.height());
            // The window's picture where the window stands on the screen: the
            // description's boxes are in screen coordinates.
            const QPoint origin = rig.root.mapToGlobal(QPoint(0, 0));
            QImage picture(origin.x() + rig.root.width(), origin.y() + rig.root.height(), QImage::Format_RGB32);
            picture.fill(Qt::black);
            {
                QPainter painter(&picture);
                painter.drawImage(origin, rig.root.grab().toImage().scaled(rig.root.size()));
            }
            // PALVO_LOOK_SHOTS: a folder that keeps the pictures judged, to look at.
            if (const QString shots = qEnvironmentVariable("PALVO_LOOK_SHOTS"); !shots.isEmpty())
                picture.save(QDir(shots).filePath(QStringLiteral("%1-%2-%3x%4.png").arg(screen, tag).arg(size.width()).arg(size.height())));
            return lookFindings(describeVisibleWindows(), picture, rules);
        };
        QStringList found = findings(QStringLiteral("player"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

        // At the clip's end the seek thumb stops before the time.
        rig.media->reportDuration(60'000);
        rig.media->reportPosition(60'000);
        AbRepeatSeekBar *seek = page->findChild<AbRepeatSeekBar *>();
        QVERIFY(seek);
        QTRY_COMPARE(seek->timeLabel(), QStringLiteral("01:00 / 01:00"));
        QVERIFY(seek->trackRight() + AbRepeatSeekBar::kThumbRadius < seek->timeLabelRect().left());

        // The metronome dialog: its tap-sync sentence whole, with its icon.
        auto *fab = page->pictureArea()->metronomeButtonSlot()->findChild<MetronomeFab *>();
        QVERIFY(fab);
        QTest::mouseClick(fab->face(), Qt::LeftButton);
        QTRY_VERIFY(page->window()->findChild<MetronomeSettingsDialog *>());
        auto *dialog = page->window()->findChild<MetronomeSettingsDialog *>();
        QTRY_VERIFY(dialog->isVisible() && dialog->width() > 0);
        found = findings(QStringLiteral("metronome"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("tapSync"))->findChild<PalvoIconView *>());
        QTest::keyClick(dialog->window(), Qt::Key_Escape);
        delete page->window()->findChild<ModalBarrier *>();

        // The camera panel beside the picture, its record and mode buttons inside it.
        page->toggleCameraPanel();
        QVERIFY(page->cameraPanel());
        QTRY_COMPARE(recorder->state().status, CameraStatus::ready);
        QTRY_COMPARE(page->cameraPanel()->size(), page->pictureArea()->cameraSlot()->size());
        auto *panel = qobject_cast<CameraPip *>(page->cameraPanel());
        QTRY_VERIFY(panel->recordButton()->isVisible());
        QCOMPARE(panel->recordButton()->size(), QSize(52, 52));
        QVERIFY(panel->rect().contains(panel->recordButton()->geometry()));
        QVERIFY(panel->rect().contains(panel->modeButton()->geometry()));
        found = findings(QStringLiteral("camera"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // The beat display stands over the video, clear of the panel.
        const QRect beat = page->pictureArea()->beatDisplaySlot()->geometry();
        QVERIFY(!beat.intersects(page->pictureArea()->cameraSlot()->geometry()));
    }

    // The metronome button and the beat display sit in the picture's slots; the
    // button opens the dialog over the window.
    void metronomeViewsSitInTheirSlots()
    {
        PageRig rig;
        rig.entries(1);
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        auto *fab = page->pictureArea()->metronomeButtonSlot()->findChild<MetronomeFab *>();
        QVERIFY(fab);
        QVERIFY(page->pictureArea()->beatDisplaySlot()->findChild<MetronomeVisualizer *>());
        QVERIFY(!page->pictureArea()->metronomeButtonSlot()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(page->pictureArea()->beatDisplaySlot()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTest::mouseClick(fab->face(), Qt::LeftButton);
        QTRY_VERIFY(page->window()->findChild<MetronomeSettingsDialog *>());
    }

    // A spoken camera open opens the panel beside the queue panel, unlike the button.
    void spokenCameraOpenKeepsTheQueuePanel()
    {
        PageRig rig;
        rig.entries(2);
        PlayerPage *page = rig.open(1400, 800);
        QVERIFY(page);
        QTRY_COMPARE(rig.wakesMade.size(), 1);
        QVERIFY(page->sidePanelOpen());
        rig.heard(VoiceCommand::cameraOpen);
        rig.restore->finish();
        QTRY_VERIFY(page->cameraOpen());
        QVERIFY(page->sidePanelOpen());
        rig.heard(VoiceCommand::mirror);
        rig.restore->finish();
        QTRY_VERIFY(rig.state().mirrored);
    }

    void title_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup shows literally") << "<b>x</b>" << "<b>x</b>";
        QTest::newRow("blank is untitled") << "   " << "Untitled";
    }
    void title()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        PageRig rig;
        rig.entries(1);
        rig.f.store.videos[1].title = stored;
        PlayerPage *page = rig.open(1000, 700, 12, true, false);
        QVERIFY(page);
        QCOMPARE(page->topBar()->title()->fullText(), QStringLiteral("Untitled")); // until an entry opens
        rig.f.timers.runPosted();
        ElidedLabel *title = page->topBar()->title();
        QCOMPARE(title->fullText(), shown);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QTRY_COMPARE(page->topBar()->title()->text(), shown);
    }

    // The beat display and Flip's voice tip belong to a local video: the site's page
    // draws its own picture and does not mirror by voice.
    void localVideoOnlyControls_data()
    {
        QTest::addColumn<bool>("site");
        QTest::newRow("site video") << true;
        QTest::newRow("local clip") << false;
    }
    void localVideoOnlyControls()
    {
        QFETCH(bool, site);
        PageRig rig;
        rig.scope.override(appLocaleStoreProvider, [](Scope &) { return std::make_unique<MemoryAppLocaleStore>(); });
        rig.scope.get(resolvedLocaleProvider); // voice tips need the interface language
        if (site)
            rig.f.addYoutube(1, QStringLiteral("abc"));
        else
            rig.entries(1, std::nullopt);
        PlayerPage *page = rig.open(1000, 700, std::nullopt);
        QVERIFY(page);
        rig.f.timers.runPosted();
        QTRY_VERIFY(page->controller().state().video.has_value());
        QCOMPARE(page->pictureArea()->beatDisplaySlot()->isHidden(), site);
        auto *flip = page->findChild<QWidget *>(QStringLiteral("flipButton"));
        QVERIFY(flip);
        QCOMPARE(flip->findChild<VoiceCommandTip *>() != nullptr, !site);
    }

    void videoSiteBadgeAndHelp()
    {
        PageRig rig;
        rig.f.addYoutube(1, QStringLiteral("abc"));
        PlayerPage *page = rig.open(1000, 700, std::nullopt);
        QVERIFY(page);
        const QStringList names = page->topBar()->controlNames();
        QCOMPARE(names.mid(names.indexOf(QStringLiteral("title")), 3), (QStringList{"title", "siteBadge", "siteHelp"}));
        auto *help = page->topBar()->findChild<QWidget *>(QStringLiteral("siteHelp"));
        QCOMPARE(help->toolTip().isEmpty() ? help->findChild<QWidget *>()->toolTip() : help->toolTip(),
                 QStringLiteral("About YouTube videos"));
        ModalBarrier *dialog = showVideoSiteHelp(page);
        QStringList rows;
        for (QLabel *row : dialog->content()->findChildren<QLabel *>(QStringLiteral("row")))
            rows << row->text();
        QCOMPARE(rows.size(), 7);
        QVERIFY(rows.first().startsWith(QStringLiteral("The video plays straight from YouTube.")));
        QCOMPARE(rows.last(), QStringLiteral("Private, deleted, or embedding-disabled videos can't be played."));
        QCOMPARE(dialog->content()->findChild<QLabel *>(QStringLiteral("title"))->text(),
                 QStringLiteral("About YouTube videos"));
        const auto buttons = dialog->content()->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Close"));
        QSignalSpy finished(dialog, &ModalBarrier::finished);
        buttons.first()->click();
        QCOMPARE(finished.size(), 1);
    }

    void moreMenu_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("no voice") << false << false << QStringList{"notes", "camera", "help"};
        QTest::newRow("voice") << true << false << QStringList{"voice", "notes", "camera", "help"};
        QTest::newRow("voice listening") << true << true << QStringList{"voice", "notes", "camera", "help"};
    }
    void moreMenu()
    {
        QFETCH(bool, voice);
        QFETCH(bool, listening);
        QFETCH(QStringList, entries);
        PageRig rig;
        rig.entries(1);
        rig.voiceAvailable = voice;
        rig.listening = listening;
        PlayerPage *page = rig.open(599, 800);
        QVERIFY(page);
        auto *more = page->topBar()->findChild<PlayerMoreMenu *>();
        QVERIFY(more);
        QCOMPARE(more->values(), entries);
        QMenu *menu = more->makeMenu();
        QStringList built;
        for (QPushButton *b : menu->findChildren<QPushButton *>())
            built << b->objectName();
        QCOMPARE(built, entries);
        delete menu;
        more->select(QStringLiteral("notes"));
        QVERIFY(page->notesOpen());
        // The wide bar keeps its Voice button either way.
        rig.root.resize(1000, 800);
        QVERIFY(page->topBar()->controlNames().contains(QStringLiteral("voice")));
        auto *pulse = page->topBar()->findChild<AnimatedPulse *>();
        QCOMPARE(pulse && pulse->isActive(), listening);
        // The voice state turns: the button follows.
        rig.listening = !listening;
        rig.voiceChanged();
        pulse = page->topBar()->findChild<AnimatedPulse *>();
        QCOMPARE(pulse && pulse->isActive(), !listening);
    }

    // Position reports reach neither the top bar, the picture area nor the queue
    // panel; the notes get whole seconds.
    void positionReports()
    {
        PageRig rig;
        rig.entries(3);
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        page->toggleNotesPanel();
        page->toggleSidePanel();
        rig.play();
        const int pageBuilds = page->rebuildCount();
        const int barBuilds = page->topBar()->rebuildCount();
        const int areaBuilds = page->pictureArea()->rebuildCount();
        const int panelBuilds = page->queuePanelRebuilds();
        QVERIFY(page->queuePanel());
        const int listBuilds = page->queuePanel()->buildCount();
        const int secondChanges = page->notesPositionChanges();
        auto *controls = page->findChild<PlayerControlsBar *>();
        QVERIFY(controls);
        const int controlsBuilds = controls->rebuildCount();
        for (int i = 0; i < 100; ++i)
            rig.media->reportPosition(10'000 + i * 10);
        QCOMPARE(rig.state().position, 10'990);
        QCOMPARE(page->rebuildCount(), pageBuilds);
        QCOMPARE(page->topBar()->rebuildCount(), barBuilds);
        QCOMPARE(page->pictureArea()->rebuildCount(), areaBuilds);
        QCOMPARE(page->queuePanelRebuilds(), panelBuilds);
        QCOMPARE(page->queuePanel()->buildCount(), listBuilds);
        QCOMPARE(controls->rebuildCount(), controlsBuilds); // only its seek bar follows them
        QVERIFY(controls->seekBar()->timeLabel().contains(QStringLiteral("00:10")));
        QCOMPARE(page->notesPositionMs(), 10'000);
        QCOMPARE(page->notesPositionChanges(), secondChanges + 1);
        rig.media->reportPosition(11'200);
        QCOMPARE(page->notesPositionMs(), 11'000);
        // A shown field does rebuild.
        page->controller().toggleFavorite();
        QCOMPARE(page->topBar()->rebuildCount(), barBuilds + 1);
    }

    // The caption shows the open video's notes from the database, edits included.
    void captionFollowsTheNotes()
    {
        PageRig rig;
        rig.entries(1);
        AppDatabase &db = rig.scope.get(appDatabaseProvider);
        DB_OK(await(db.customStatement(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (1, 'a', 'local')"))));
        DB_OK(await(db.insert(db.videoNotes(), VideoNotesCompanion::insert(1, QStringLiteral("jump"), {.positionMs = 10'000}))));
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        MemoTelopOverlay *caption = page->pictureArea()->caption();
        rig.media->reportPosition(10'200);
        QTRY_COMPARE(caption->shownText(), QStringLiteral("jump"));
        DB_OK(await(db.insert(db.videoNotes(), VideoNotesCompanion::insert(1, QStringLiteral("turn"), {.positionMs = 12'000}))));
        rig.media->reportPosition(12'500);
        QTRY_COMPARE(caption->shownText(), QStringLiteral("turn"));
    }

    // The notes panel in its slot gets the open video, the whole-second position,
    // and seeks the player; its close button closes the column.
    void notesPanelFollowsThePlayer()
    {
        PageRig rig;
        rig.entries(1);
        AppDatabase &db = rig.scope.get(appDatabaseProvider);
        DB_OK(await(db.customStatement(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (1, 'a', 'local')"))));
        DB_OK(await(db.insert(db.videoNotes(), VideoNotesCompanion::insert(1, QStringLiteral("jump"), {.positionMs = 4'000}))));
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        QVERIFY(!page->notesPanel());
        page->toggleNotesPanel();
        NotesPanel *panel = page->notesPanel();
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget(), page->notesSlot());
        rig.media->reportPosition(11'700);
        QCOMPARE(panel->entryButton()->text(), QStringLiteral("Add a note at\n00:11"));
        QTRY_COMPARE(panel->rows().size(), 1);
        rig.media->calls.clear();
        QTest::mouseClick(panel->rows().first(), Qt::LeftButton, {}, QPoint(60, 8));
        QVERIFY(rig.media->calls.contains(QStringLiteral("seek 4000")));
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("closeNotes")), Qt::LeftButton);
        QTRY_VERIFY(!page->notesOpen());
        QVERIFY(page->notesSlot()->isHidden());
    }
};

QTEST_MAIN(TstPlayerPageViews)
#include "tst_player_page_views.moc"
