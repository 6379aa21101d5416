/*
 * Tests the metronome, practice and camera sections of the settings page, first wired together on
 * the whole page and then one section at a time. The later tests build a World, which holds a
 * database, the settings repository, English texts and a shown window, and put a section into it.
 * They click its widgets and follow a choice as it is written to the database, then to the
 * in-memory mirror and, for sounds, on to the audio engine. Signal handlers and recorded calls
 * note what was stored at that moment, which is how the order of the steps is checked.
 */
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/icons/icon_theme.h"
#include "core/icons/icon_well.h"
#include "db_test_support.h"
#include "features/metronome/model/metronome_audio.h"
#include "features/metronome/model/metronome_sound.h"
#include "fake_camera.h"
#include "features/camera/view/camera_selection_card.h"
#include "features/metronome/view/metronome_sections.h"
#include "features/settings/view/practice_sections.h"
#include "features/settings/view/settings_cards.h"
#include "features/settings/view/settings_edit_dialogs.h"
#include "shell/routes/settings_route.h"
#include "features/settings/view/settings_tiles.h"
#include "core/icons/icon_views.h"
#include "core/widgets/logo.h"
#include "features/settings/settings_providers.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>

namespace {

// The real click library (null output), with the two calls the sound section
// makes recorded on the way through, together with what the mirror and the
// database file held at that moment.
struct EngineLog
{
    QStringList calls;
    // Must be set before a section reaches the engine: both recorded calls run it, and an empty
    // std::function throws when it is called.
    std::function<QString()> probe;
};
// Global so that the wrapped engine functions can reach it without capturing anything. cleanup()
// resets it after each test.
EngineLog engineLog;

// Copies the loaded function table once and replaces two entries, so the other calls go straight
// to the library. Both replacements log first and then forward, so the probe shows the state
// before the engine acts. If the library cannot be loaded the result is null, and it stays null
// for the whole run because the pointer is static.
const TonmillBindings *recordingBindings()
{
    static const TonmillBindings *real = TonmillBindings::load();
    if (!real)
        return nullptr;
    static TonmillBindings wrapped = [] {
        TonmillBindings b = *real;
        b.setMetronomeSound = [](std::uint8_t s) {
            engineLog.calls << QStringLiteral("engine %1 | %2").arg(s).arg(engineLog.probe());
            return real->setMetronomeSound(s);
        };
        b.playOneshot = [](std::uint8_t s, float volume) {
            engineLog.calls << QStringLiteral("preview %1 | %2").arg(s).arg(engineLog.probe());
            return real->playOneshot(s, volume);
        };
        return b;
    }();
    return &wrapped;
}

// A camera recorder as the settings card meets it: a scripted list of cameras.
class FakeCameraRecorder : public CameraChoice
{
public:
    QList<CameraDescription> attached;
    // Handed on without a check against the list, so a test can present an index that matches no
    // camera.
    int selectedIndex = 0;
    int listings = 0;
    QStringList selected;

    // Sets the new state before it returns a finished future, so a caller sees the outcome of a
    // listing at once. An empty list becomes the no-camera error; otherwise the cameras are
    // reported together with the chosen index.
    QFuture<void> loadCameraList() override
    {
        ++listings;
        if (attached.isEmpty())
            setState({CameraStatus::error, QStringLiteral("palvo:err:no_camera"), {}, {}, 0, {}});
        else
            setState({CameraStatus::uninitialized, std::nullopt, {}, attached, selectedIndex, {}});
        return QtFuture::makeReadyFuture();
    }
    // Only records the name and leaves the state alone. A test has to push the resulting state
    // itself with show().
    QFuture<void> selectCameraByName(const QString &name) override
    {
        selected << name;
        return QtFuture::makeReadyFuture();
    }
    void show(CameraRecorderState state) { setState(std::move(state)); }
};

// Order of declaration matters: the repository and the settings use the database, so it comes
// first and is destroyed last. The window comes last and takes its child sections with it while
// those objects still exist.
struct World
{
    DbFixture dbf;
    SettingsRepository settings{*dbf.db, dbf.preferences};
    AllSettings all{*dbf.db};
    MemoryAppLocaleStore store{"en"};
    LocaleController controller{store};
    QWidget window;

    World()
    {
        // Waits for the stored language, "en", before any widget is built, because the tests
        // compare English texts word for word.
        controller.restore().waitForFinished();
        installLocalizations(&window, &controller);
        window.resize(800, 1400);
        window.show();
        // The file exists with its tables before anything reads it directly.
        if (!QTest::qWaitFor([&] { return all.hasValue(); }, 10000))
            qWarning("no settings came");
    }
    QString stored(const QString &key) { return await(dbf.db->getSetting(key)).value().value_or("<none>"); }
    SettingsEditDialog *dialog() const { return window.findChild<SettingsEditDialog *>(); }
    // Uses dialog() without a null check, so a dialog has to be open when this is called.
    QStringList dialogTexts() const
    {
        QStringList texts;
        for (QLabel *label : dialog()->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }
};

// Clicks the centre of the drawn circle, which need not be the centre of the widget around it.
void tap(WellShell *well)
{
    QTest::mouseClick(well, Qt::LeftButton, {}, well->circleRect().center().toPoint());
}

} // namespace

class TstPlayerSections : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before all tests. Folders point into the temporary directory and preferences
        // live in memory, so a run leaves the user's own files and settings alone.
        auto services = std::make_unique<PlatformServices>();
        services->folders = std::make_unique<FixedStandardFolders>(m_dir.path());
        services->preferences = std::make_unique<MemoryPreferences>();
        QDir().mkpath(m_dir.filePath("support"));
        QDir().mkpath(m_dir.filePath("tmp"));
        Platform::install(std::move(services));
    }
    // Qt Test calls this after each test row. The probe holds references to locals of the test
    // that just ended, so it must not outlive it.
    void cleanup() { engineLog = {}; }

    void thePageWiresTheSectionsToTheScope()
    {
        PalvoAccountDb::currentUid = QStringLiteral("player-sections-page");
        Scope scope;
        // The platform lists one camera; the page's card reads the scope's real recorder.
        static FakeClock clock; // the platform's services outlive the test
        static FakeCameraSwitches switches;
        auto camera = std::make_unique<FakeCamera>(clock, m_dir.filePath("tmp"),
                                                   QList<CameraDescription>{{"USB Capture HD", CameraLensDirection::external}});
        // The fakes go in before the app services and the page are set up, so whatever those take
        // from the platform is already the fake.
        Platform::services().camera = std::move(camera);
        Platform::services().audioRecorder = std::make_unique<FakeAudioRecorder>(clock, switches);
        installAppServices(scope);
        QWidget window;
        window.resize(900, 1400);
        installLocalizations(&window, &scope.get(appLocaleProvider));
        SettingsPage::Options options;
        // Answers false before it returns, so the page has no pending check to wait for in this
        // test.
        options.check = [](QWidget *, std::function<void(std::optional<bool>)> done) { done(false); };
        auto *page = makeSettingsPage(scope, std::move(options), &window);
        window.show();
        page->show();
        auto *look = page->findChild<MetronomeLookSection *>();
        auto *sound = page->findChild<MetronomeSoundSection *>();
        auto *practice = page->findChild<PracticeSections *>();
        QVERIFY(look && sound && practice);
        // The sections have different parents, so their own y values cannot be compared. Mapping
        // each origin to the page puts them in one coordinate system.
        const auto top = [page](QWidget *w) { return w->mapTo(page, QPoint()).y(); };
        QTRY_VERIFY(top(look) < top(sound));
        QVERIFY(top(sound) < top(practice));
        const QList<QWidget *> practiceOrder{practice->goalRow(),      practice->restRow(),
                                             practice->stopwatchRow(), practice->countdownRow(),
                                             practice->cameraCard(),   practice->mirrorSwitch(),
                                             practice->messageRow(),   practice->autoHideChoice(0),
                                             practice->resumeSwitch()};
        // Compares neighbours only, eight pairs for the nine widgets, which is enough to prove the
        // whole order. Two widgets at the same height fail as well, and so does a page that has
        // not been laid out yet.
        const auto inOrder = [&] {
            for (int i = 1; i < practiceOrder.size(); ++i)
                if (top(practiceOrder[i - 1]) >= top(practiceOrder[i]))
                    return false;
            return true;
        };
        QTRY_VERIFY(inOrder()); // once the layouts have settled
        // Every row sits in its card; edit rows end with the edit icon; the PIN tile
        // and the header carry their icons.
        const auto inCard = [page](QWidget *w) {
            for (QWidget *p = w->parentWidget(); p && p != page; p = p->parentWidget())
                if (p->property("settingsCard").toBool())
                    return true;
            return false;
        };
        QList<QWidget *> rows = practiceOrder;
        rows.removeOne(practice->cameraCard()); // a card of its own
        rows << practice->autoHideChoice(1) << practice->autoHideChoice(2) << practice->autoHideSecondsRow();
        for (MetronomeVisualMode m : {MetronomeVisualMode::analog, MetronomeVisualMode::digital, MetronomeVisualMode::hidden})
            rows << look->row(m);
        for (MetronomeSound sd : MetronomeSounds::all())
            rows << sound->row(sd);
        for (QWidget *row : rows)
            QVERIFY2(inCard(row), qPrintable(row->metaObject()->className() + QStringLiteral(" ") + row->objectName()));
        for (QPushButton *edit : {practice->goalRow(), practice->restRow(), practice->stopwatchRow(),
                                  practice->countdownRow(), practice->messageRow(), practice->autoHideSecondsRow()}) {
            // U+270E is a pencil character. The row must not carry it in its text, since the
            // pencil is now an icon inside the mark.
            QVERIFY(!edit->text().contains(QChar(0x270E)));
            auto *mark = edit->findChild<EditMark *>("editMark");
            QVERIFY(mark);
            QCOMPARE(mark->text(), QStringLiteral("Change"));
            auto *icon = mark->findChild<PalvoIconView *>("editIcon");
            QVERIFY(icon && icon->icon() == PalvoIcon::edit);
        }
        // The tile may appear only after the page has loaded its data, so it is polled. Nothing in
        // this test sets a PIN, so the mark has to be unfilled and in the off colour.
        QTRY_VERIFY(page->findChild<KidLockPinTile *>() && page->findChild<KidLockPinTile *>()->isVisible());
        auto *pinIcon = page->findChild<PinMark *>("pinIcon");
        QVERIFY(pinIcon && inCard(pinIcon));
        QVERIFY(!pinIcon->isFilled());
        QCOMPARE(pinIcon->color(), SettingsColors::off);
        auto *refresh = page->findChild<PalvoIconView *>("updateCheckIcon");
        QVERIFY(refresh && refresh->icon() == PalvoIcon::refresh && refresh->isVisible());
        // Compares with a fresh logo of size 34 instead of fixed pixels, so the check holds if the
        // logo's proportions change.
        QCOMPARE(page->findChild<QWidget *>("settingsHeaderRow")->findChild<PalvoLogo *>()->sizeHint(), PalvoLogo(34).sizeHint());
        // Asked without a name, findChild prefers the nearest label, so this expects the card's
        // heading to sit closer to the card than the labels inside the rows.
        QCOMPARE(look->parentWidget()->findChild<QLabel *>()->text(), QStringLiteral("How the metronome looks"));
        QCOMPARE(sound->parentWidget()->findChild<QLabel *>()->text(), QStringLiteral("Metronome sound"));

        look->row(MetronomeVisualMode::analog)->click();
        QTRY_COMPARE(scope.get(metronomeVisualModeProvider).value(), MetronomeVisualMode::analog); // once stored
        sound->row(MetronomeSound::kidsBell)->click();
        QTRY_COMPARE(scope.get(metronomeSoundProvider).value(), MetronomeSound::kidsBell);
        // The listing starts after the page is shown, so the row count is polled. The text below
        // can then be read directly: the direction comes first, the device name on a second line.
        QTRY_COMPARE(qobject_cast<CameraSelectionCard *>(practice->cameraCard())->cameraRows().size(), 1);
        QCOMPARE(qobject_cast<CameraSelectionCard *>(practice->cameraCard())->cameraRows()[0]->text(), QStringLiteral("External camera\nUSB Capture HD"));
        // The sound is stored under its name, not under the engine's number, so renumbering the
        // engine codes would not change a stored choice.
        QTRY_COMPARE(await(scope.get(appDatabaseProvider).getSetting("metronome_sound")).value(),
                     std::optional<QString>("kidsBell"));
        // Waits for the database to close while the scope that owns it is still alive.
        await(scope.get(appDatabaseProvider).close());
    }

    void lookRowsStoreThenSetTheMirror_data()
    {
        QTest::addColumn<MetronomeVisualMode>("chosen");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("title");
        // Digital is the look that is checked at the start, so these two rows are the ones where a
        // click moves the choice.
        QTest::newRow("analog") << MetronomeVisualMode::analog << "analog"
                                << "Pendulum (analogue)\nShows a swinging pendulum over the video";
        QTest::newRow("hidden") << MetronomeVisualMode::hidden << "hidden"
                                << "Hide it (sound only)\nNothing appears on screen — sound only";
    }
    void lookRowsStoreThenSetTheMirror()
    {
        QFETCH(MetronomeVisualMode, chosen);
        QFETCH(QString, storedName);
        QFETCH(QString, title);
        World w;
        MetronomeVisualModeState mode;
        auto *section = new MetronomeLookSection(mode, w.settings, &w.window);
        section->show();
        const QList<MetronomeVisualMode> looks{MetronomeVisualMode::analog, MetronomeVisualMode::digital,
                                               MetronomeVisualMode::hidden};
        QVERIFY(section->row(MetronomeVisualMode::digital)->isChecked());
        QCOMPARE(section->row(chosen)->text(), title);
        // The row is written before the mirror changes: every metronome shows a stored look.
        QString storedAtMirror;
        // Reads the file at the very moment the mirror changes. If the mirror changed before the
        // write was done, storedAtMirror would lack the new name and the comparison below would
        // fail, even though the row arrives later.
        connect(&mode, &MetronomeVisualModeState::changed, this, [&] {
            storedAtMirror = RawDb(w.dbf.path(), 2000)
                                 .text("SELECT value FROM app_settings WHERE key = 'metronome_visual_mode'");
        });
        section->row(chosen)->click();
        QTRY_COMPARE(mode.value(), chosen);
        QCOMPARE(storedAtMirror, storedName);
        QCOMPARE(w.stored("metronome_visual_mode"), storedName);
        // Goes through all three looks, so a row that stays checked next to the new one is caught,
        // as is a mark that keeps its old colour.
        for (MetronomeVisualMode look : looks) {
            QCOMPARE(section->row(look)->isChecked(), look == chosen);
            QCOMPARE(section->mark(look)->color().rgba(),
                     look == chosen ? MetronomeLookSection::kChosen : MetronomeLookSection::kOther);
        }
    }

    // In a dark subtree the marks take their dark variants, and paint in them.
    void lookMarksHaveDarkVariants_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void lookMarksHaveDarkVariants()
    {
        QFETCH(bool, dark);
        World w;
        MetronomeVisualModeState mode;
        auto *section = new MetronomeLookSection(mode, w.settings, &w.window);
        // Set on the section alone, so the marks have to pick it up from an ancestor.
        PalvoIconTheme::setDark(section, dark);
        section->show();
        for (MetronomeVisualMode look : {MetronomeVisualMode::analog, MetronomeVisualMode::digital,
                                         MetronomeVisualMode::hidden}) {
            const bool chosen = look == mode.value();
            const QRgb expected = dark ? (chosen ? MetronomeLookSection::kChosenDark : MetronomeLookSection::kOtherDark)
                                       : (chosen ? MetronomeLookSection::kChosen : MetronomeLookSection::kOther);
            TintedMark *mark = section->mark(look);
            QCOMPARE(mark->color().rgba(), expected);
            // color() only tells what the mark means to use; the picture tells what it painted.
            // Smoothed edges blend with what lies behind them, so only fully opaque pixels are
            // collected, and the expected colour merely has to be among them, as a background may
            // add others.
            const QImage shot = mark->grab().toImage();
            QSet<QRgb> inks;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (qAlpha(shot.pixel(x, y)) == 255)
                        inks.insert(shot.pixel(x, y));
            QVERIFY2(inks.contains(expected), qPrintable(QString::number(look == mode.value())));
        }
        // If the light and dark constants were equal, the dark row above would pass without any
        // dark variant in use.
        QVERIFY(MetronomeLookSection::kChosenDark != MetronomeLookSection::kChosen);
        QVERIFY(MetronomeLookSection::kOtherDark != MetronomeLookSection::kOther);
    }

    void choosingASoundAwaitsMirrorSettingEngineAndPreview_data()
    {
        QTest::addColumn<MetronomeSound>("sound");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("electronic") << MetronomeSound::electronic << "electronic" << "Beep (electronic)";
        QTest::newRow("kidsBoing") << MetronomeSound::kidsBoing << "kidsBoing" << "Boing (silly)";
    }
    void choosingASoundAwaitsMirrorSettingEngineAndPreview()
    {
        QFETCH(MetronomeSound, sound);
        QFETCH(QString, name);
        QFETCH(QString, label);
        World w;
        MetronomeSoundHolder holder;
        // The engine is started here and must be ready, because without it the engine and preview
        // entries expected below could not be relied on.
        MetronomeAudio audio(&recordingBindings);
        audio.initialize();
        QVERIFY2(audio.isReady(), qPrintable(audio.lastError().value_or(QString())));
        RawDb raw(w.dbf.path(), 2000);
        // Captures the holder and the open file by reference and reads both anew on each call, so
        // an entry shows the state at the time of that call.
        engineLog.probe = [&] {
            return QStringLiteral("mirror=%1 stored=%2")
                .arg(nameOf(holder.value()), raw.text("SELECT value FROM app_settings WHERE key = 'metronome_sound'"));
        };
        // Connected before the section exists. Qt calls slots in the order of connection, so the
        // mirror entry is logged before anything the section does in answer to the same signal.
        connect(&holder, &MetronomeSoundHolder::changed, this,
                [&] { engineLog.calls << QStringLiteral("mirror | ") + engineLog.probe(); });
        auto *section = new MetronomeSoundSection(holder, w.settings, audio, &w.window);
        section->show();
        // The notice sits in a box that is hidden as a whole when the engine is ready, so it is
        // the parent that gets checked.
        QVERIFY(section->engineNotice()->parentWidget()->isHidden());
        QCOMPARE(section->row(sound)->text(), label);
        QCOMPARE(section->tryWell(sound)->toolTip(), QStringLiteral("Try the sound"));

        section->row(sound)->click();
        const QString code = QString::number(MetronomeSounds::code(sound));
        // Both places use %1, so one arg() fills them: for electronic this gives
        // "mirror=electronic stored=electronic". Each of the three log entries must end with it,
        // which proves that the write came first.
        const QString after = QStringLiteral("mirror=%1 stored=%1").arg(name);
        QTRY_COMPARE(engineLog.calls.size(), 3);
        // The row first: the mirror, the engine and the preview follow a stored sound.
        QCOMPARE(engineLog.calls, QStringList({QStringLiteral("mirror | ") + after,
                                               QStringLiteral("engine %1 | ").arg(code) + after,
                                               QStringLiteral("preview %1 | ").arg(code) + after}));
        QVERIFY(section->row(sound)->isChecked());
        QVERIFY(!section->row(MetronomeSound::mechanical)->isChecked());
    }

    void thePlayWellOnlyPreviews()
    {
        World w;
        MetronomeSoundHolder holder;
        // Set before the section is built, so the chosen sound differs from both sounds that are
        // tried.
        holder.set(MetronomeSound::woodBlock);
        MetronomeAudio audio(&recordingBindings);
        audio.initialize();
        engineLog.probe = [&] { return nameOf(holder.value()); };
        auto *section = new MetronomeSoundSection(holder, w.settings, audio, &w.window);
        section->show();
        tap(section->tryWell(MetronomeSound::kidsBell));
        tap(section->tryWell(MetronomeSound::mechanical));
        // Compared without waiting, so the preview has to start within the click itself. Kids bell
        // has code 3 and mechanical has code 0, and the holder still says woodBlock in both
        // entries. An "engine" entry would mean that trying a sound had also selected it.
        QCOMPARE(engineLog.calls, QStringList({"preview 3 | woodBlock", "preview 0 | woodBlock"}));
        QCOMPARE(holder.value(), MetronomeSound::woodBlock);
        QVERIFY(section->row(MetronomeSound::woodBlock)->isChecked());
        QCOMPARE(w.stored("metronome_sound"), QStringLiteral("<none>")); // read after any queued write
    }

    void engineNoticeShowsWhyNoSoundPlays_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("notice"); // empty: no notice
        QTest::newRow("ready") << "real" << "";
        QTest::newRow("library missing") << "missing"
                                         << "This device couldn't play the sound\n(native library not found)";
        QTest::newRow("start failed") << "fail" << "This device couldn't play the sound\n(engine init failed (code 7))";
        QTest::newRow("no reason") << "unstarted" << "This device couldn't play the sound\n(cause unknown)";
    }
    void engineNoticeShowsWhyNoSoundPlays()
    {
        QFETCH(QString, engine);
        QFETCH(QString, notice);
        World w;
        MetronomeSoundHolder holder;
        // The variable makes the library's start fail with code 7, the number shown in the notice.
        // It applies to the whole process, so it is removed right after the start; left in place,
        // it would break the engines of later tests.
        if (engine == "fail")
            qputenv("TONMILL_INIT_FAIL", "7");
        // The two branches have different types, so both are converted to Loader for the
        // conditional to compile. A loader that returns null gives the "library not found" notice.
        MetronomeAudio audio(engine == "missing" ? MetronomeAudio::Loader([] { return nullptr; })
                                                 : MetronomeAudio::Loader(&recordingBindings));
        if (engine != "unstarted")
            audio.initialize();
        qunsetenv("TONMILL_INIT_FAIL");
        // On the stack and declared last, so the section is destroyed before the audio and the
        // holder it refers to.
        MetronomeSoundSection section(holder, w.settings, audio, &w.window);
        section.show();
        // isHidden() reports whether the box itself was hidden, whatever its ancestors do. It has
        // to be hidden exactly when no notice is expected.
        QCOMPARE(section.engineNotice()->parentWidget()->isHidden(), notice.isEmpty());
        if (!notice.isEmpty())
            QCOMPARE(section.engineNotice()->text(), notice);
    }

    void numberRowsOpenTheirDialogAndShowTheStoredValue_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shownFirst");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("dialogTitle");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QString>("shownAfter");
        // The typed " -2 " is stored as "-2": spaces around the number are dropped, while the
        // minus sign is kept because negative values are accepted. Nothing is stored at first, so
        // "5 min" shows the default.
        QTest::newRow("stopwatch, negative as typed")
            << "stopwatch" << "stopwatch_pause_minutes" << "5 min"
            << "How many minutes without playback before the stopwatch stops"
            << "Stop the stopwatch after how many minutes?" << "min" << " -2 " << "-2" << "-2 min";
        QTest::newRow("countdown, zero")
            << "countdown" << "recording_countdown_seconds"
            << "5 sec" << "How many seconds after pressing record before it starts (0 for no countdown)"
            << "Countdown before recording starts (seconds)" << "sec" << "0" << "0" << "0 sec";
    }
    void numberRowsOpenTheirDialogAndShowTheStoredValue()
    {
        QFETCH(QString, row);
        QFETCH(QString, key);
        QFETCH(QString, shownFirst);
        QFETCH(QString, note);
        QFETCH(QString, dialogTitle);
        QFETCH(QString, unit);
        QFETCH(QString, typed);
        QFETCH(QString, storedAfter);
        QFETCH(QString, shownAfter);
        World w;
        BoolState mirror{true};
        FakeCameraRecorder camera;
        // The section gets the settings to show, the repository to write through, the mirror state
        // and a function that makes the camera card. The mirror and the camera are declared before
        // it, so they outlive it.
        PracticeSections sections({w.all, w.settings, mirror, CameraSelectionCard::maker(camera)}, &w.window);
        sections.show();
        QPushButton *button = row == "stopwatch" ? sections.stopwatchRow() : sections.countdownRow();
        QCOMPARE(button->text(), shownFirst);
        // The description in the value's card, under it and not in the value's bold line.
        QLabel *below = row == "stopwatch" ? sections.stopwatchNote() : sections.countdownNote();
        QCOMPARE(below->text(), note);
        QCOMPARE(below->parentWidget(), button->parentWidget());
        // Positions are known only after the layout has run, so this is polled.
        QTRY_VERIFY(below->geometry().top() >= button->geometry().bottom());
        QCOMPARE(button->findChild<EditMark *>()->text(), l10n(&w.window).plan29());
        button->click();
        QVERIFY(w.dialog());
        // The field holds the bare number; the unit is a label of its own, checked below.
        QCOMPARE(w.dialog()->numberField()->text(), QStringLiteral("5"));
        QVERIFY(w.dialogTexts().contains(dialogTitle));
        QVERIFY(w.dialogTexts().contains(unit));
        w.dialog()->numberField()->setText("five");
        w.dialog()->okButton()->click();
        QVERIFY(w.dialog()); // not a whole number: stays open
        w.dialog()->numberField()->setText(typed);
        w.dialog()->okButton()->click();
        // The write goes on after the dialog has been confirmed, so the stored value is polled.
        // The row's text is polled separately, because it changes only once the new value has come
        // back from the settings.
        QTRY_COMPARE(w.stored(key), storedAfter);
        QTRY_COMPARE(button->text(), shownAfter);
    }

    void switchesFollowTheirWrites()
    {
        World w;
        BoolState mirror{true};
        FakeCameraRecorder camera;
        PracticeSections sections({w.all, w.settings, mirror, CameraSelectionCard::maker(camera)}, &w.window);
        sections.show();
        QCOMPARE(sections.mirrorSwitch()->text(), QStringLiteral("Watch the recording as a mirror"));
        QVERIFY(sections.mirrorSwitch()->isChecked());
        QCOMPARE(sections.mirrorSubtitle()->text(),
                 QStringLiteral("On: when you move right, the recording moves right too (like a mirror)"));

        // Stored first, then the mirror follows.
        bool storedAtMirror = false;
        // Stays false if the mirror changes before "false" is in the file, so a wrong order is
        // caught even when the row arrives a moment later.
        connect(&mirror, &BoolState::changed, this, [&] {
            storedAtMirror = RawDb(w.dbf.path(), 2000)
                                 .text("SELECT value FROM app_settings WHERE key = 'pip_playback_mirror_enabled'")
                             == QLatin1String("false");
        });
        sections.mirrorSwitch()->click();
        QTRY_VERIFY(!mirror.value());
        QVERIFY(storedAtMirror);
        QVERIFY(!sections.mirrorSwitch()->isChecked());
        QCOMPARE(sections.mirrorSubtitle()->text(),
                 QStringLiteral("Off: exactly as recorded (left and right as they are)"));

        QCOMPARE(sections.resumeSwitch()->text(), QStringLiteral("Pick up where you left off"));
        QVERIFY(sections.resumeSwitch()->isChecked()); // missing counts as on
        sections.resumeSwitch()->click();
        QTRY_COMPARE(w.stored("resume_enabled"), QStringLiteral("false"));
        // Waits until the switch shows off before it is clicked again. A click on a switch that
        // still showed on would ask for off a second time.
        QTRY_VERIFY(!sections.resumeSwitch()->isChecked());
        sections.resumeSwitch()->click();
        // Turning it back on writes "true" and does not remove the row, although a missing row
        // also counts as on.
        QTRY_COMPARE(w.stored("resume_enabled"), QStringLiteral("true"));
        QTRY_VERIFY(sections.resumeSwitch()->isChecked());
    }

    void cameraCardListsTheRecordersCameras_data()
    {
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<int>("checkedRow"); // -1: none
        QTest::newRow("second chosen") << 1 << 1;
        // With three cameras the valid indexes are 0 to 2, so 3 belongs to none of them. The card
        // must then list all the cameras with no row checked.
        QTest::newRow("index outside the list") << 3 << -1;
    }
    void cameraCardListsTheRecordersCameras()
    {
        QFETCH(int, selectedIndex);
        QFETCH(int, checkedRow);
        World w;
        FakeCameraRecorder camera;
        camera.attached = {{"Integrated Webcam", CameraLensDirection::front},
                           {"USB Capture HD", CameraLensDirection::external},
                           {"Rear Module", CameraLensDirection::back}};
        camera.selectedIndex = selectedIndex;
        CameraSelectionCard card(camera, &w.window);
        card.show();
        QCOMPARE(camera.listings, 0); // only after the first frame
        QCOMPARE(card.messageTitle()->text(), QStringLiteral("Looking for a camera…"));
        QTRY_COMPARE(camera.listings, 1);

        QStringList texts;
        // Stays at -1 when no row is checked, which is what the row with the index outside the
        // list expects.
        int checked = -1;
        for (int i = 0; i < card.cameraRows().size(); ++i) {
            texts << card.cameraRows()[i]->text();
            if (card.cameraRows()[i]->isChecked())
                checked = i;
        }
        QCOMPARE(texts, QStringList({"Front camera (facing you)\nIntegrated Webcam",
                                     "External camera\nUSB Capture HD", "Back camera (facing away)\nRear Module"}));
        QCOMPARE(checked, checkedRow);

        // The row shows two lines, but the recorder must be given the bare device name from the
        // second one.
        card.cameraRows()[2]->click();
        QCOMPARE(camera.selected, QStringList{"Rear Module"});
        // The fake only noted the choice, so the new state is pushed by hand with index 2. The
        // card has to follow it without asking for another listing.
        camera.show({CameraStatus::uninitialized, std::nullopt, {}, camera.attached, 2, {}});
        QVERIFY(card.cameraRows()[2]->isChecked());
        QCOMPARE(camera.listings, 1);
    }

    void cameraCardWithoutCameraOffersARetry()
    {
        World w;
        FakeCameraRecorder camera;
        CameraSelectionCard card(camera, &w.window);
        card.show();
        // The first listing starts only after the card is shown and finds no cameras, so the retry
        // button has to be waited for.
        QTRY_VERIFY(card.retryButton());
        QCOMPARE(card.messageTitle()->text(), QStringLiteral("Couldn't open the camera"));
        QCOMPARE(card.messageDetail()->text(), QStringLiteral("No camera found"));
        QCOMPARE(card.retryButton()->text(), QStringLiteral("Try again"));
        QVERIFY(card.cameraRows().isEmpty());

        camera.attached = {{"USB Capture HD", CameraLensDirection::external}};
        card.retryButton()->click();
        // The fake finishes its listing inside the call, so the new state is there right after the
        // click. The button must be gone and the camera listed without any wait.
        QCOMPARE(camera.listings, 2);
        QVERIFY(!card.retryButton());
        QCOMPARE(card.cameraRows().size(), 1);

        // A failure's own text passes unchanged, as plain text.
        camera.show({CameraStatus::error, QStringLiteral("<b>device busy</b>"), {}, {}, 0, {}});
        QCOMPARE(card.messageDetail()->text(), QStringLiteral("<b>device busy</b>"));
        // With its default text format a QLabel would take this text for markup and show the words
        // in bold without the tags.
        QCOMPARE(card.messageDetail()->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TstPlayerSections)
#include "tst_player_sections.moc"
