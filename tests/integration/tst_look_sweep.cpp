// Every screen a family meets, in each interface language, looked at as a person
// would: the real program on its own X server at the window's size, its screens
// reached through taps and its test hook, each judged from the hook's description
// of the visible widgets and a picture of the screen (see look_checks.h). One row
// per table and size; ctest runs each row as its own entry.
#include "look_checks.h"
#include "road_driver.h"

#include "service_fixture.h"
#include "test_clips.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;

struct Table
{
    const char *tag;
    const char *language; // the LANGUAGE a user of that language has
    const char *lang;     // and LANG
};
const Table kTables[] = {
    {"en", "en", "en_US.UTF-8"},        {"ja", "ja", "ja_JP.UTF-8"}, {"fr", "fr", "fr_FR.UTF-8"},
    {"de", "de", "de_DE.UTF-8"},        {"es", "es", "es_ES.UTF-8"}, {"it", "it", "it_IT.UTF-8"},
    {"nl", "nl", "nl_NL.UTF-8"},        {"pt", "pt", "pt_PT.UTF-8"}, {"ko", "ko", "ko_KR.UTF-8"},
    {"zh-Hans", "zh_CN", "zh_CN.UTF-8"}, {"zh-Hant", "zh_TW", "zh_TW.UTF-8"},
};
// The usual window of the look, and the smallest the window allows.
const QString kLarge = QStringLiteral("1600x1000");
const QString kSmall = QStringLiteral("800x600");
// At the smallest size only these tables, unless PALVO_SWEEP_FULL asks for all.
const QStringList kSmallTables{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("fr"), QStringLiteral("de")};
// A maximised window on a common screen, and the same screen at 1.5 times the
// size ("@1.5": the toolkit's scale, as a family with a high-density screen has it),
// for these tables unless PALVO_SWEEP_FULL asks for all.
const QString kScreen = QStringLiteral("1920x1080");
const QString kScaled = QStringLiteral("1920x1080@1.5");
const QStringList kScreenTables{QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("zh-Hans")};

// A clip whose name is one word of 250 bytes, as a family may bring it: every
// page that shows its title must keep it inside.
const QString kLongTitle = QStringLiteral("Choreography").repeated(21).left(250);

// Places where a text is cut with an ellipsis on purpose (long titles and names).
const QList<QRegularExpression> kEllipsisPlaces{
    QRegularExpression(QStringLiteral("#video-\\d+/\\w+#title$")),
    QRegularExpression(QStringLiteral("PlayerTopBar/.*#title$")),
    QRegularExpression(QStringLiteral("#placeChip")),
    QRegularExpression(QStringLiteral("SyncStatusBar.*#label$")),
    QRegularExpression(QStringLiteral("AccountBadge#accountBadge/QLabel$")), // the account chip's address
    QRegularExpression(QStringLiteral("#headerTitle$")), // a long profile or playlist name in the app bar
    QRegularExpression(QStringLiteral("ProfileSwitchButton#profileSwitch/\\w+#name$")), // the profile's name beside it
    QRegularExpression(QStringLiteral("#video-\\d+/QWidget#syncLine/ElidedLabel#syncLabel$")), // in the player's narrow queue
    QRegularExpression(QStringLiteral("MemoTelopOverlay/Painted#caption$")), // a long note over the picture
    QRegularExpression(QStringLiteral("#notesList/QWidget/ElidedLabel#noteBody$")), // and in the notes panel's list
};
// Of those, the names a family must still read: at least their first word whole.
const QList<QRegularExpression> kFirstWordPlaces{
    QRegularExpression(QStringLiteral("#headerTitle$")),
    QRegularExpression(QStringLiteral("ProfileSwitchButton#profileSwitch/\\w+#name$")),
};
// Places whose texts carry symbols of their own: the sign-in page's benefit rows,
// the wake bubble's command symbols, the congratulation's answers, profile emoji.
const QList<QRegularExpression> kSymbolPlaces{
    QRegularExpression(QStringLiteral("SignInBrandPanel#brandPanel/QWidget/QLabel$")),
    QRegularExpression(QStringLiteral("WakeAttention")),
    QRegularExpression(QStringLiteral("Congratulation")),
    QRegularExpression(QStringLiteral("#emoji|Emoji|#avatar|ProfileTile|profile-\\d+")),
};
// Where a plain check box belongs: the help dialog's "don't show again" and the
// multi-device tip.
const QList<QRegularExpression> kCheckBoxPlaces{
    QRegularExpression(QStringLiteral("^HelpModal|#helpModal")),
    QRegularExpression(QStringLiteral("MultiDeviceTip")),
};

// Faults that other open work fixes: each fails as expected while the sweep still
// finds it, and passes unexpectedly once it is fixed (then drop the entry).
struct KnownFault
{
    QString tables; // a pattern of the table tags it shows in
    QString size;   // empty: both sizes
    QRegularExpression finding;
    const char *reason;
};
const QList<KnownFault> kKnownFaults{};

QString outputFolder()
{
    return QStringLiteral(PALVO_SWEEP_OUTPUT);
}

} // namespace

class LookSweepTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sweep_data();
    void sweep();

private:
    // In a new home folder unless sameHome: then the program starts again on what it left.
    bool launch(const QString &tag, const QString &size, bool sameHome = false);
    // Waits until the screen stands still: two looks in a row alike.
    QJsonObject settledLook();
    // Judges the screen shown now; false when the program stopped answering.
    bool look(const QString &screen);
    bool waitFor(const std::function<bool()> &condition);
    bool tapUntil(const QString &path, const std::function<bool()> &done);
    bool dismiss(const QString &path);
    // A coordinate of the program's points as the X server counts it.
    QString onScreen(int points) const { return QString::number(qRound(points * m_scale)); }

    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<RunningApp> m_app;
    QString m_mediaRegistry;
    QString m_log;
    QString m_shots;
    LookRules m_rules;
    QString m_where;
    double m_scale = 1.0; // the toolkit's scale on the sweep's screen
    int m_shotIndex = 0;
    int m_pointerMoves = 0;
    QStringList m_findings;
    QStringList m_screens;
};

void LookSweepTest::initTestCase()
{
    QVERIFY(QDir().mkpath(outputFolder()));
    m_mediaRegistry = prepareMediaRegistry();
}

void LookSweepTest::sweep_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("size");
    const bool full = qEnvironmentVariableIsSet("PALVO_SWEEP_FULL");
    for (const Table &t : kTables)
        QTest::addRow("%s %s", t.tag, qPrintable(kLarge)) << QString::fromLatin1(t.tag) << kLarge;
    for (const Table &t : kTables)
        if (full || kSmallTables.contains(QString::fromLatin1(t.tag)))
            QTest::addRow("%s %s", t.tag, qPrintable(kSmall)) << QString::fromLatin1(t.tag) << kSmall;
    for (const QString &size : {kScreen, kScaled})
        for (const Table &t : kTables)
            if (full || kScreenTables.contains(QString::fromLatin1(t.tag)))
                QTest::addRow("%s %s", t.tag, qPrintable(size)) << QString::fromLatin1(t.tag) << size;
}

bool LookSweepTest::launch(const QString &tag, const QString &size, bool sameHome)
{
    const Table *table = std::find_if(std::begin(kTables), std::end(kTables), [&](const Table &t) { return tag == QLatin1String(t.tag); });
    if (!m_home || !sameHome)
        m_home = std::make_unique<QTemporaryDir>();
    const QString home = m_home->path();
    if (!prepareHome(home))
        return false;
    // The language a user of that table has set on the computer.
    QProcessEnvironment env = roadEnvironment(home, m_service->baseUrl().toString(), m_mediaRegistry,
                                              QString::fromLatin1(table->language), QString::fromLatin1(table->lang));
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(table->lang));
    if (const QString scale = size.section(u'@', 1); !scale.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    m_app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
    return m_app->start();
}

bool LookSweepTest::waitFor(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(kHangMs);
    while (m_app->isRunning() && !deadline.hasExpired()) {
        if (condition())
            return true;
        QTest::qWait(50);
    }
    return condition();
}

bool LookSweepTest::tapUntil(const QString &path, const std::function<bool()> &done)
{
    return waitFor([&] {
        if (done())
            return true;
        // The player's controls hide while a clip plays untouched; the pointer
        // moving over the picture brings them back.
        if (!m_app->isShown(path) && m_app->isShown(QStringLiteral(".MpvVideoWidget"))) {
            const QJsonObject video = m_app->widget(QStringLiteral(".MpvVideoWidget"));
            runXdotool({QStringLiteral("mousemove"),
                        onScreen(video.value(QStringLiteral("x")).toInt() + video.value(QStringLiteral("w")).toInt() / 2
                                 + (++m_pointerMoves % 2)),
                        onScreen(video.value(QStringLiteral("y")).toInt() + video.value(QStringLiteral("h")).toInt() / 2)});
        }
        m_app->tap(path);
        return false;
    });
}

bool LookSweepTest::dismiss(const QString &path)
{
    return waitFor([&] {
        if (!m_app->isShown(path))
            return true;
        // Escape, as a person closes a panel or menu; a window that has no focus
        // yet takes a click beside the panel instead.
        if (++m_pointerMoves % 2)
            m_app->key(QStringLiteral("Escape"));
        else
            runXdotool({QStringLiteral("mousemove"), QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("click"), QStringLiteral("1")});
        return false;
    });
}

QJsonObject LookSweepTest::settledLook()
{
    // What moves by itself (a playing clip's clock) is left out of the comparison.
    const auto shape = [](const QJsonObject &look) {
        QJsonArray out;
        for (const QJsonValue &window : look.value(QStringLiteral("windows")).toArray())
            for (const QJsonValue &w : window.toObject().value(QStringLiteral("widgets")).toArray())
                out.append(QJsonArray{w.toObject().value(QStringLiteral("path")), w.toObject().value(QStringLiteral("box"))});
        return out;
    };
    QJsonObject last;
    int same = 0;
    const QDeadlineTimer deadline(kHangMs);
    while (m_app->isRunning() && !deadline.hasExpired()) {
        const QJsonObject now = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("look")}});
        same = shape(now) == shape(last) ? same + 1 : 0;
        last = now;
        if (same == 2)
            break;
        QTest::qWait(50);
    }
    return last;
}

bool LookSweepTest::look(const QString &screen)
{
    const QJsonObject description = settledLook();
    if (!m_app->isRunning())
        return false;
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(screen));
    QImage picture;
    if (m_app->grab(file))
        picture.load(file);
    // The description measures in the toolkit's points; a scaled screen has more pixels
    // (sampled, not blended, so a text keeps its ink's colour).
    if (m_scale != 1.0 && !picture.isNull())
        picture = picture.scaled((QSizeF(picture.size()) / m_scale).toSize(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    LookRules rules = m_rules;
    rules.where = QStringLiteral("%1 | %2").arg(screen, m_where);
    const QStringList found = lookFindings(description, picture, rules);
    m_findings << found;
    m_screens << screen;
    if (found.isEmpty() && !qEnvironmentVariableIsSet("PALVO_SWEEP_SHOTS"))
        QFile::remove(file);
    // The description beside its picture, to read a finding's boxes.
    if (QFile json(QString(file).replace(QStringLiteral(".png"), QStringLiteral(".json")));
        qEnvironmentVariableIsSet("PALVO_SWEEP_SHOTS") && json.open(QIODevice::WriteOnly))
        json.write(QJsonDocument(description).toJson(QJsonDocument::Indented));
    return true;
}

void LookSweepTest::sweep()
{
    QFETCH(QString, tag);
    QFETCH(QString, size);
    m_where = tag + QStringLiteral(" | ") + size;
    m_shotIndex = 0;
    m_findings.clear();
    m_screens.clear();
    m_rules = lookRulesFor(tag, QStringLiteral(PALVO_SAME_AS_ENGLISH));
    m_rules.ellipsisPlaces = kEllipsisPlaces;
    m_rules.firstWordPlaces = kFirstWordPlaces;
    m_rules.symbolPlaces = kSymbolPlaces;
    m_rules.checkBoxPlaces = kCheckBoxPlaces;
    m_rules.fixedEnglish = {QStringLiteral("BPM"), QStringLiteral("OK")};
    m_shots = QDir(outputFolder()).filePath(tag + u'-' + size);
    QDir(m_shots).removeRecursively();
    QVERIFY(QDir().mkpath(m_shots));
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));

    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_display = std::make_unique<PrivateDisplay>(size.section(u'@', 0, 0));
    m_scale = size.contains(u'@') ? size.section(u'@', 1).toDouble() : 1.0;
    QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorText()));
    DisplayConnection keepOpen;
    QVERIFY(keepOpen.isOpen());
    QVERIFY(launch(tag, size));
    const auto guard = qScopeGuard([this] {
        m_app.reset();
        m_display.reset();
        m_service.reset();
    });
    const auto hung = [this] { return QStringLiteral("route %1, see %2").arg(m_app->route(), m_shots); };
#define SWEEP_WAIT(...) QVERIFY2(waitFor([&] { return bool(__VA_ARGS__); }), qPrintable(QStringLiteral(#__VA_ARGS__ "; ") + hung()))
#define SWEEP_LOOK(name) QVERIFY2(look(QString(name)), "the program stopped answering")

    // The sign-in page, then the account a family makes there.
    SWEEP_WAIT(m_app->isShown(QStringLiteral("email")));
    SWEEP_LOOK("sign-in");
    const RoadStep filled = fillSignIn(*m_app, QStringLiteral("family@example.org"), QStringLiteral("dance2gether"));
    QVERIFY2(filled.isEmpty(), qPrintable(filled));
    QVERIFY(m_app->tap(QStringLiteral("submit")));
    QVERIFY(answerSignUpNotice(*m_app));

    // First use: consent, age, the profile selector.
    SWEEP_WAIT(m_app->isShown(QStringLiteral("consentScreen/agree")));
    SWEEP_LOOK("consent");
    QVERIFY(m_app->tap(QStringLiteral("consentScreen/agree")));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("ageScreenSheet/years")));
    SWEEP_LOOK("age");
    const QJsonObject years = m_app->widget(QStringLiteral("ageScreenSheet/years"));
    QVERIFY(runXdotool({QStringLiteral("mousemove"), onScreen(years.value(QStringLiteral("x")).toInt() + 40),
                        onScreen(years.value(QStringLiteral("y")).toInt() + 12), QStringLiteral("click"),
                        QStringLiteral("1")}));
    QVERIFY(m_app->key(QStringLiteral("End")));
    SWEEP_WAIT(m_app->widget(QStringLiteral("ageScreenSheet/confirm")).value(QStringLiteral("enabled")).toBool());
    QVERIFY(m_app->tap(QStringLiteral("ageScreenSheet/confirm")));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    SWEEP_LOOK("profiles");
    QVERIFY(tapUntil(QStringLiteral("profileSelectorPage/profile-*"), [this] { return m_app->route() == QLatin1String("/library"); }));

    // The library, its first-open help, with the edit lock on and off.
    SWEEP_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    SWEEP_LOOK("library-help");
    QVERIFY(tapUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("libraryPage/header-1")));
    SWEEP_LOOK("library-locked");
    // The sync mark beside the title opens its status panel.
    QVERIFY(tapUntil(QStringLiteral("libraryPage/syncIndicator"), [this] { return m_app->isShown(QStringLiteral("syncStatusPanel")); }));
    SWEEP_LOOK("sync-panel");
    QVERIFY(dismiss(QStringLiteral("syncStatusPanel")));
    const QString lock = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");
    const QString lockedTip = m_app->widget(lock).value(QStringLiteral("toolTip")).toString();
    QVERIFY(tapUntil(lock, [&] { return m_app->widget(lock).value(QStringLiteral("toolTip")).toString() != lockedTip; }));
    SWEEP_LOOK("library-unlocked");
    // The new playlist's dialog over the library.
    QVERIFY(tapUntil(QStringLiteral("libraryPage/newPlaylist"), [this] { return m_app->isShown(QStringLiteral(".PlaylistCreateDialog")); }));
    SWEEP_LOOK("new-playlist");
    QVERIFY(dismiss(QStringLiteral(".PlaylistCreateDialog")));
    // The profile switch, and from it the edit and add dialogs.
    const QString profileSwitch = QStringLiteral("libraryPage/wideActions/profileSwitch");
    QVERIFY(tapUntil(profileSwitch, [this] { return m_app->isShown(QStringLiteral("profileSwitchDialog/edit-*")); }));
    SWEEP_LOOK("profile-switch");
    QVERIFY(tapUntil(QStringLiteral("profileSwitchDialog/edit-*"), [this] { return m_app->isShown(QStringLiteral("addProfileDialog/profileName")); }));
    // The seeded profile's name reads in the table's language, as on the switch.
    QCOMPARE(m_app->text(QStringLiteral("addProfileDialog/profileName")), m_rules.ownTexts.value(QStringLiteral("gx27")));
    SWEEP_LOOK("profile-edit");
    QVERIFY(tapUntil(QStringLiteral("addProfileDialog/profileCancel"), [this] { return !m_app->isShown(QStringLiteral("addProfileDialog")); }));
    QVERIFY(tapUntil(profileSwitch, [this] { return m_app->isShown(QStringLiteral("profileSwitchDialog/addProfile")); }));
    QVERIFY(tapUntil(QStringLiteral("profileSwitchDialog/addProfile"), [this] { return m_app->isShown(QStringLiteral("addProfileDialog/profileName")); }));
    SWEEP_LOOK("profile-new");
    QVERIFY(tapUntil(QStringLiteral("addProfileDialog/profileCancel"), [this] { return !m_app->isShown(QStringLiteral("addProfileDialog")); }));
    QVERIFY(tapUntil(QStringLiteral("libraryPage/wideActions/.AccountBadge"),
                     [this] { return m_app->isShown(QStringLiteral("accountPanelSettings")); }));
    SWEEP_LOOK("account-panel");
    QVERIFY(dismiss(QStringLiteral("accountPanelSettings")));

    // A playlist with its help, its add menu, and a clip in it.
    QVERIFY(tapUntil(QStringLiteral("libraryPage/header-1"), [this] { return m_app->route().startsWith(QLatin1String("/library/")); }));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    SWEEP_LOOK("playlist-help");
    QVERIFY(tapUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("playlistPage/add")));
    SWEEP_LOOK("playlist-empty");
    // The long-named copy first: its row is the one the player opens below.
    QTemporaryDir clips;
    const QString longNamed = QDir(clips.path()).filePath(kLongTitle + QStringLiteral(".mp4"));
    QVERIFY(QFile::copy(TestClips::practice6s(), longNamed));
    m_app->answerFileDialogWith({longNamed, TestClips::quadrants()});
    QVERIFY(tapUntil(QStringLiteral("playlistPage/add"), [this] { return m_app->isShown(QStringLiteral("addMenu/file")); }));
    SWEEP_LOOK("add-menu");
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-2")));
    const QString row = QStringLiteral("playlistPage/video-1");
    QVERIFY(m_app->text(row + QStringLiteral("/title")).startsWith(kLongTitle.left(12)));
    SWEEP_WAIT(!m_app->isShown(row + QStringLiteral("/placeholder")));
    SWEEP_LOOK("playlist-with-video");

    // The player, its help, its More menu, the metronome and its tap sync.
    QVERIFY(tapUntil(row + QStringLiteral("/title"), [this] { return m_app->route().startsWith(QLatin1String("/player/")); }));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    SWEEP_LOOK("player-help");
    QVERIFY(tapUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("playButton")));
    QVERIFY(tapUntil(QStringLiteral("playButton"), [this] {
        return !m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}}).value(QStringLiteral("playing")).toBool();
    }));
    SWEEP_LOOK("player");
    // The More menu stands in for the top bar's buttons in a narrow window.
    if (m_app->isShown(QStringLiteral(".PlayerMoreMenu"))) {
        QVERIFY(tapUntil(QStringLiteral(".PlayerMoreMenu/.BareBarIcon"), [this] { return m_app->isShown(QStringLiteral(".QMenu")); }));
        SWEEP_LOOK("player-more-menu");
        QVERIFY(dismiss(QStringLiteral(".QMenu")));
    }
    QVERIFY(tapUntil(QStringLiteral("metronomeFab"), [this] { return m_app->isShown(QStringLiteral("metronomeDialog")); }));
    SWEEP_LOOK("metronome");
    QVERIFY(tapUntil(QStringLiteral("metronomeDialog/tapSync"), [this] { return m_app->isShown(QStringLiteral("tapSyncSheet")); }));
    SWEEP_LOOK("tap-sync");
    QVERIFY(tapUntil(QStringLiteral("tapSyncSheet/closeSheet"), [this] { return !m_app->isShown(QStringLiteral("tapSyncSheet")); }));
    if (m_app->isShown(QStringLiteral("metronomeDialog")))
        QVERIFY(tapUntil(QStringLiteral("metronomeDialog/closeDialog"), [this] { return !m_app->isShown(QStringLiteral("metronomeDialog")); }));

    // The time notes with a note as long as a family may write: the panel, and the
    // note's caption over the picture, then beside the camera panel; the A-B guide's
    // badge under the top bar. The clip stays paused, so the caption stays up.
    // The top bar's entry, from the More menu where a narrow window keeps it.
    const auto fromBar = [&](const QString &name, const std::function<bool()> &done) {
        const QString onBar = QStringLiteral(".PlayerTopBar/") + name;
        if (!m_app->isShown(onBar)
            && !tapUntil(QStringLiteral(".PlayerMoreMenu/.BareBarIcon"), [this] { return m_app->isShown(QStringLiteral(".QMenu")); }))
            return false;
        return m_app->tap(m_app->isShown(onBar) ? onBar : QStringLiteral(".QMenu/") + name) && waitFor(done);
    };
    // Paused, so the bar stays up and the caption with it (tap sync leaves the clip playing).
    const auto paused = [this] {
        return tapUntil(QStringLiteral("playButton"), [this] {
            return !m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}}).value(QStringLiteral("playing")).toBool();
        });
    };
    QVERIFY(paused());
    QVERIFY2(fromBar(QStringLiteral("notes"), [this] { return m_app->isShown(QStringLiteral("notesPanel/noteEntry")); }), qPrintable(hung()));
    QVERIFY(tapUntil(QStringLiteral("notesPanel/noteEntry"), [this] { return m_app->isShown(QStringLiteral("notesPanel/noteText")); }));
    const QString longNote = QStringLiteral("Left foot forward on the count of one, turn on three and clap twice. ").repeated(30).left(2000);
    QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("typeInto")}, {QStringLiteral("path"), QStringLiteral("notesPanel/noteText")},
                        {QStringLiteral("text"), longNote}}).value(QStringLiteral("ok")).toBool());
    QVERIFY2(waitFor([&] { return m_app->text(QStringLiteral("notesPanel/noteText")) == longNote; }),
             qPrintable(QStringLiteral("the note's field holds \"%1\"; ").arg(m_app->text(QStringLiteral("notesPanel/noteText")).left(300)) + hung()));
    QVERIFY2(tapUntil(QStringLiteral("notesPanel/saveNote"), [this] { return m_app->isShown(QStringLiteral("notesPanel/deleteNote")); }),
             qPrintable(QStringLiteral("save shown: %1, form text: %2 letters; ").arg(m_app->isShown(QStringLiteral("notesPanel/saveNote")))
                            .arg(m_app->text(QStringLiteral("notesPanel/noteText")).size()) + hung()));
    SWEEP_WAIT(m_app->isShown(QStringLiteral(".MemoTelopOverlay")));
    SWEEP_LOOK("notes-long");
    QVERIFY(paused());
    QVERIFY2(fromBar(QStringLiteral("camera"), [this] { return m_app->isShown(QStringLiteral("cameraPanel/recordButton")); }), qPrintable(hung()));
    QVERIFY(paused());
    SWEEP_LOOK("camera-with-note");
    QVERIFY(paused());
    QVERIFY(m_app->tap(QStringLiteral("abButton")));
    SWEEP_WAIT(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}}).value(QStringLiteral("abStage")).toString()
               == QLatin1String("pickingEnd"));
    SWEEP_LOOK("ab-guide");
    QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("playerDo")}, {QStringLiteral("op"), QStringLiteral("clearAb")}})
                .value(QStringLiteral("ok")).toBool());
    QVERIFY(paused());
    QVERIFY2(fromBar(QStringLiteral("camera"), [this] { return !m_app->isShown(QStringLiteral("cameraPanel")); }), qPrintable(hung()));
    QVERIFY(tapUntil(QStringLiteral("notesPanel/closeNotes"), [this] { return !m_app->isShown(QStringLiteral("notesPanel")); }));

    // A rest break after the clip: the shortest rest from the player's own list.
    const QString rest = QStringLiteral(".PracticeRowView/.QComboBox");
    if (m_app->isShown(rest)
        && m_app->ask({{QStringLiteral("cmd"), QStringLiteral("choose")}, {QStringLiteral("path"), rest}, {QStringLiteral("index"), 1}})
               .value(QStringLiteral("ok"))
               .toBool()) {
        QVERIFY(tapUntil(QStringLiteral("playButton"), [this] {
            return m_app->isShown(QStringLiteral(".RestOverlay"))
                   || m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}}).value(QStringLiteral("playing")).toBool();
        }));
        SWEEP_WAIT(m_app->isShown(QStringLiteral(".RestOverlay")));
        SWEEP_LOOK("rest-break");
    }

    // The pages reached from the account panel and from links.
    QVERIFY(m_app->go(QStringLiteral("/settings")));
    SWEEP_WAIT(m_app->route() == QLatin1String("/settings") && m_app->isShown(QStringLiteral("settingsPage")));
    for (int part = 0;; ++part) {
        SWEEP_LOOK(QStringLiteral("settings-%1").arg(part));
        const QJsonObject scrolled = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("scroll")},
                                                 {QStringLiteral("path"), QStringLiteral("settingsPage/.QScrollArea")}});
        if (!scrolled.value(QStringLiteral("moved")).toBool() || part > 20)
            break;
    }
    // The kid lock's code: the grown-ups' sum first, answered on its pad, then the number pad.
    QVERIFY(m_app->scrollTo(QStringLiteral("pinSwitch")));
    QVERIFY(tapUntil(QStringLiteral("pinSwitch"), [this] { return m_app->isShown(QStringLiteral("parentalGate")); }));
    SWEEP_LOOK("parental-gate");
    const QRegularExpressionMatch sum = QRegularExpression(QStringLiteral("(\\d+)\\D+(\\d+)"))
                                            .match(m_app->text(QStringLiteral("parentalGate/gateQuestion")));
    QVERIFY(sum.hasMatch());
    const QString answer = QString::number(sum.captured(1).toInt() + sum.captured(2).toInt());
    for (qsizetype i = 0; i < answer.size(); ++i) {
        const QString typed = answer.left(i + 1);
        QVERIFY(tapUntil(QStringLiteral("parentalGate/gateKey") + answer.at(i),
                         [&] { return m_app->text(QStringLiteral("parentalGate/gateAnswer")) == typed; }));
    }
    QVERIFY(tapUntil(QStringLiteral("parentalGate/gateConfirm"), [this] { return m_app->isShown(QStringLiteral("pinKeypad")); }));
    SWEEP_LOOK("pin-keypad");
    QVERIFY(dismiss(QStringLiteral("pinKeypad")));
    QVERIFY(m_app->go(QStringLiteral("/devices")));
    SWEEP_WAIT(m_app->route() == QLatin1String("/devices"));
    SWEEP_LOOK("devices");
    QVERIFY(m_app->go(QStringLiteral("/library/favorites")));
    SWEEP_WAIT(m_app->route() == QLatin1String("/library/favorites"));
    if (m_app->isShown(QStringLiteral("helpModal/helpButton"))) {
        SWEEP_LOOK("favorites-help");
        QVERIFY(tapUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }));
    }
    SWEEP_LOOK("favorites");
    QVERIFY(m_app->go(QStringLiteral("/share/receive")));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("shareReceiverPage")));
    SWEEP_LOOK("share-receive");

    // The page a start shows when the account's file cannot be opened: a folder in its place.
    m_app.reset();
    QVERIFY2(!putFolderInPlaceOfAccountFile(m_home->path()).isEmpty(), "no account file under the home folder");
    QVERIFY(launch(tag, size, true));
    SWEEP_WAIT(m_app->isShown(QStringLiteral("databaseErrorPage/quit")));
    SWEEP_LOOK("database-error");
#undef SWEEP_LOOK
#undef SWEEP_WAIT

    qInfo("looked at: %s", qPrintable(m_screens.join(QStringLiteral(", "))));
    for (const QString &finding : std::as_const(m_findings))
        qWarning().noquote() << finding;
    QStringList unknown = m_findings;
    QList<std::pair<const KnownFault *, bool>> applicable;
    for (const KnownFault &fault : kKnownFaults) {
        if (!QRegularExpression(QStringLiteral("^(") + fault.tables + QStringLiteral(")$")).match(tag).hasMatch()
            || (!fault.size.isEmpty() && fault.size != size))
            continue;
        const qsizetype before = unknown.size();
        unknown.removeIf([&](const QString &f) { return fault.finding.match(f).hasMatch(); });
        applicable << std::pair{&fault, unknown.size() < before};
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("%1 findings are listed above; pictures in %2").arg(unknown.size()).arg(m_shots)));
    for (const auto &[fault, seen] : applicable) {
        QEXPECT_FAIL("", fault->reason, Continue);
        QVERIFY2(!seen, fault->reason);
    }
}

QTEST_GUILESS_MAIN(LookSweepTest)
#include "tst_look_sweep.moc"
