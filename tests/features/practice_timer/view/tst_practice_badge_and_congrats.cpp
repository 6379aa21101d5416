// The practice badge and the congratulation over a real timer, database file and
// widgets, with a hand-driven clock.
#include "../../../core/db/db_test_support.h"

#include "features/practice_timer/model/practice_timer_controller.h"
#include "features/practice_timer/view/congrats_overlay_host.h"
#include "features/practice_timer/view/practice_badge.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/ruby_text_block.h"

#include "fake_clock.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Two kinds of time meet here: the fake clock moves only when a test advances it, while database
// work runs on the real event loop and has to be waited for. The timer is built inside start(),
// since it can be made only after the settings are written. badge and host are plain pointers to
// children of page, which owns them.
struct CongratsWorld
{
    DbFixture f;
    FakeClock clock;
    // A fixed mid-morning start keeps the played seconds inside one calendar day, so a change of
    // day comes from jumpMs alone.
    QDateTime base{QDate(2026, 12, 16), QTime(10, 0)};
    // Moves the calendar without advancing the fake clock, so no timer that runs on that clock
    // fires because of the jump.
    qint64 jumpMs = 0;
    // Read through lambdas at each call, so a test can switch or clear the profile while the timer
    // and the host are already running.
    std::optional<qint64> profile = 3;
    MemoryAppLocaleStore localeStore{QStringLiteral("en")};
    LocaleController locale{localeStore};
    QWidget page;
    ManualCongratsTrigger trigger;
    std::unique_ptr<PracticeTimerController> timer;
    PracticeBadge *badge = nullptr;
    CongratsOverlayHost *host = nullptr;

    // Base plus both offsets: after two played seconds and a jump of one day it gives 17 December,
    // 10:00:02.
    QDateTime now() const { return base.addMSecs(clock.elapsedMs() + jumpMs); }

    // Builds the world in the order its parts depend on each other: settings, language,
    // controller, then widgets. It returns false at the first step that fails, so call it inside
    // QVERIFY and before touching timer, badge or host, which are null until then.
    bool start(const QString &goal, const QString &message = {})
    {
        if (!f.open() || !await(f.db->setSetting(QStringLiteral("daily_goal_seconds"), goal)).ok())
            return false;
        // A null message writes no row at all, while an empty one writes an empty row. The message
        // test relies on that difference to cover both cases.
        if (!message.isNull() && !await(f.db->setSetting(QStringLiteral("congrats_message"), message)).ok())
            return false;
        // The stored language must be in place before the widgets are made, because the tests
        // compare English texts.
        locale.restore().waitForFinished();
        installLocalizations(&page, &locale);
        PracticeTimerDeps deps;
        deps.db = f.db.get();
        deps.timers = &clock;
        // The lambdas capture this, so the world has to stay where it was constructed for as long
        // as the controller lives.
        deps.now = [this] { return now(); };
        deps.activeProfile = [this] { return profile; };
        timer = std::make_unique<PracticeTimerController>(std::move(deps));
        // The controller becomes ready asynchronously. The badge is built after that, so its first
        // text can be checked without a further wait.
        if (!QTest::qWaitFor([this] { return timer->initialized(); }, 15000))
            return false;
        page.resize(900, 600);
        badge = new PracticeBadge(*timer, trigger, &page);
        badge->setGeometry(700, 20, PracticeBadge::kFullWidth, 72);
        // The host gets the same trigger as the badge; that shared object is how a tap on one
        // reaches the other.
        CongratsDeps c{timer.get(), &trigger, f.db.get(), &clock, [this] { return profile; }, [this] { return now(); }};
        host = new CongratsOverlayHost(c, &page);
        page.show();
        return QTest::qWaitForWindowExposed(&page);
    }
    // Plays until the goal's tick and waits for the congratulation.
    bool reachGoal(int seconds)
    {
        timer->followPlayer(true, false);
        // Widened to qint64 before the multiplication. For a goal of 2 the clock advances 2000 ms
        // at once, with no real waiting; the wait below is for work outside the fake clock.
        clock.advanceMs(qint64(seconds) * 1000);
        return QTest::qWaitFor([this] { return host->isShowing(); }, 15000);
    }
    int surveyRows()
    {
        // Reads the database file through a handle of its own, so the count shows what was really
        // written and not what the host believes.
        return RawDb(f.path(), 5000).text(QStringLiteral("SELECT count(*) FROM survey_responses")).toInt();
    }
};

} // namespace

class TestPracticeBadgeAndCongrats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on the points where the format changes. Today's time gains an hour field at
    // 3600 s. The week switches there from whole minutes, rounded down (3599 s is 59 min), to
    // hours with one decimal: 3725 / 3600 is 1.03, shown as 1.0 h.
    void timesAreWrittenAsTheBadgeShowsThem_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("week");
        QTest::newRow("start of a day") << qint64(0) << "00:00" << "0 min";
        QTest::newRow("75 s") << qint64(75) << "01:15" << "1 min";
        QTest::newRow("last second of the hour") << qint64(3599) << "59:59" << "59 min";
        QTest::newRow("an hour") << qint64(3600) << "1:00:00" << "1.0 h";
        QTest::newRow("hour and a half") << qint64(5400) << "1:30:00" << "1.5 h";
        QTest::newRow("3725 s") << qint64(3725) << "1:02:05" << "1.0 h";
        QTest::newRow("ten hours") << qint64(36000) << "10:00:00" << "10.0 h";
    }
    void timesAreWrittenAsTheBadgeShowsThem()
    {
        QFETCH(qint64, seconds);
        MemoryAppLocaleStore store{QStringLiteral("en")};
        LocaleController locale{store};
        locale.restore().waitForFinished();
        QTEST(PracticeBadge::formatHms(seconds), "today");
        // Unlike formatHms, the week's text takes its words from a catalogue, which is why a
        // locale is restored first.
        QTEST(PracticeBadge::formatWeek(locale.catalogue(), seconds), "week");
    }

    void theBadgeCountsAndPulsesWhileTheTimerRuns()
    {
        CongratsWorld w;
        // A goal of 1800 s lies far beyond the 75 s played, so no congratulation interferes with
        // the badge.
        QVERIFY(w.start(QStringLiteral("1800")));
        QCOMPARE(w.badge->todayText(), QStringLiteral("00:00"));
        QVERIFY(!w.badge->isPulsing());
        w.timer->followPlayer(true, false);
        w.clock.advanceMs(75'000);
        QCOMPARE(w.badge->todayText(), QStringLiteral("01:15"));
        QCOMPARE(w.badge->weekText(), QStringLiteral("1 min"));
        QVERIFY(w.badge->isPulsing());
        w.timer->detachPlayer();
        QVERIFY(!w.badge->isPulsing());
        // Narrow, only today's time.
        w.badge->resize(76, 72);
        QVERIFY(w.badge->isCompact());
        QCOMPARE(w.badge->weekText(), QString());
    }

    // Each row but the first removes one condition: 4 s played miss a goal of 30, a goal of 0
    // means there is none to meet, and at 76 px the badge is compact and does not react to a tap
    // although the goal is met.
    void aBadgeTapShowsTheCongratulationOnlyOnceTheGoalIsMet_data()
    {
        QTest::addColumn<QString>("goal");
        QTest::addColumn<int>("played");
        QTest::addColumn<int>("badgeWidth");
        QTest::addColumn<bool>("shows");
        QTest::newRow("goal met") << "3" << 4 << PracticeBadge::kFullWidth << true;
        QTest::newRow("goal not met") << "30" << 4 << PracticeBadge::kFullWidth << false;
        QTest::newRow("no goal") << "0" << 4 << PracticeBadge::kFullWidth << false;
        QTest::newRow("compact") << "3" << 4 << 76 << false;
    }
    void aBadgeTapShowsTheCongratulationOnlyOnceTheGoalIsMet()
    {
        QFETCH(QString, goal);
        QFETCH(int, played);
        QFETCH(int, badgeWidth);
        CongratsWorld w;
        QVERIFY(w.start(goal));
        w.timer->followPlayer(true, false);
        w.clock.advanceMs(played * 1000);
        w.timer->detachPlayer();
        // The goal's own congratulation closes first.
        if (goal.toInt() > 0 && played >= goal.toInt()) {
            // This applies to the compact row as well, since 4 s also meet its goal of 3. Left
            // open, this overlay would satisfy the later check without any tap.
            QTRY_VERIFY(w.host->isShowing());
            QTest::mouseClick(w.host, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QVERIFY(!w.host->isShowing());
        w.badge->resize(badgeWidth, 72);
        // Attached after the first congratulation has closed, so it counts nothing but what the
        // tap on the badge raises.
        QSignalSpy asked(&w.trigger, &ManualCongratsTrigger::changed);
        QTest::mouseClick(w.badge, Qt::LeftButton, {}, QPoint(10, 10));
        QFETCH(bool, shows);
        QCOMPARE(asked.size(), shows ? 1 : 0);
        if (shows)
            QTRY_VERIFY(w.host->isShowing());
        else
            QVERIFY(!QTest::qWaitFor([&w] { return w.host->isShowing(); }, 200));
    }

    // The fake clock stands still while reachGoal waits, so the countdown begins at the goal's
    // tick. 29,999 ms leave the overlay open and one more closes it, which also ends
    // justReachedGoal. Closing by timeout is no answer, so no row is stored.
    void unansweredTheCongratulationClosesAfterThirtySeconds()
    {
        CongratsWorld w;
        QVERIFY(w.start(QStringLiteral("2")));
        QVERIFY(w.reachGoal(2));
        QVERIFY(w.host->confetti());
        QVERIFY(w.host->questionShown());
        QCOMPARE(w.host->message(), QStringLiteral("Great job!\nKeep it up!"));
        QVERIFY(w.timer->state().justReachedGoal);
        w.timer->detachPlayer(); // no further ticks
        w.clock.advanceMs(29'999);
        QVERIFY(w.host->isShowing());
        w.clock.advanceMs(1);
        QVERIFY(!w.host->isShowing());
        QVERIFY(!w.timer->state().justReachedGoal);
        QCOMPARE(w.surveyRows(), 0);
    }

    // "Today" and the time side by side and apart, inside the badge, in every
    // language; the answers' emoji at 40 px.
    void theBadgeAndTheAnswersFitTheirTexts_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::newRow("en") << "en";
        QTest::newRow("fr") << "fr";
        QTest::newRow("ja") << "ja";
    }
    void theBadgeAndTheAnswersFitTheirTexts()
    {
        QFETCH(QString, tag);
        CongratsWorld w;
        QVERIFY(w.start(QStringLiteral("2")));
        // The language changes after the widgets exist, so this also covers labels that must
        // re-read their text in place.
        w.locale.apply(tag).waitForFinished();
        w.timer->followPlayer(true, false);
        w.clock.advanceMs(2000);
        QCoreApplication::processEvents(); // the labels read the new language
        w.badge->resize(w.badge->sizeHint()); // as the picture area sizes its slot
        QCoreApplication::processEvents();
        RubyTextBlock *label = nullptr;
        // The label is found by its key because its text differs in each language; the time is
        // found by matching the badge's own text.
        for (RubyTextBlock *b : w.badge->findChildren<RubyTextBlock *>())
            if (b->label().key == Labels::lblToday.key)
                label = b;
        QLabel *time = nullptr;
        for (QLabel *l : w.badge->findChildren<QLabel *>())
            if (l->text() == w.badge->todayText())
                time = l;
        QVERIFY(label && time);
        QVERIFY2(label->geometry().right() + PracticeBadge::kLabelGap <= time->geometry().left(),
                 qPrintable(QStringLiteral("%1 / %2").arg(label->geometry().right()).arg(time->geometry().left())));
        QVERIFY(w.badge->rect().contains(label->geometry()) && w.badge->rect().contains(time->geometry()));
        // A label narrower than its size hint would cut off digits.
        QVERIFY(time->width() >= time->sizeHint().width());

        QVERIFY(QTest::qWaitFor([&] { return w.host->isShowing(); }, 15000));
        // Answers are looked up by their stored value, which stays the same in every language,
        // unlike the caption.
        QPushButton *fun = w.host->answerButton(QStringLiteral("fun"));
        QVERIFY(fun);
        auto *emoji = fun->findChild<QLabel *>(QStringLiteral("answerEmoji"));
        QVERIFY(emoji);
        QCOMPARE(emoji->font().pixelSize(), 40);
        auto *caption = fun->findChild<QLabel *>(QStringLiteral("answerCaption"));
        QVERIFY(caption);
        // Retried, because the overlay's layout may settle some event loop turns after it appears.
        QTRY_VERIFY2(caption->width() >= caption->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 < %2, button %3").arg(caption->width()).arg(caption->sizeHint().width()).arg(fun->width())));
    }

    // Walks one world through the rule for the question: it is left out only if this profile has
    // already answered on this calendar day. The steps build on each other, since the row stored
    // first decides what the later ones see.
    void anAnswerIsStoredOncePerDayAndProfile()
    {
        CongratsWorld w;
        QVERIFY(w.start(QStringLiteral("2")));
        QVERIFY(w.reachGoal(2));
        w.timer->detachPlayer();
        QPushButton *fun = w.host->answerButton(QStringLiteral("fun"));
        QVERIFY(fun);
        QTest::mouseClick(fun, Qt::LeftButton);
        // The press is the button's, not the dark layer's: it stays until the row is stored.
        QVERIFY(w.host->isShowing());
        QTRY_VERIFY(!w.host->isShowing());
        // The two columns come back joined by a comma, and the 3 is the profile that was active at
        // the press.
        QCOMPARE(RawDb(w.f.path(), 5000).text(QStringLiteral("SELECT profile_id, answer FROM survey_responses")),
                 QStringLiteral("3,fun"));

        // Later the same day: the congratulation without the question.
        w.trigger.raise();
        QTRY_VERIFY(w.host->isShowing());
        QVERIFY(!w.host->questionShown());
        // With the question left out there are no answer buttons, and the lookup returns null.
        QVERIFY(!w.host->answerButton(QStringLiteral("fun")));
        QTest::mouseClick(w.host, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!w.host->isShowing());

        // Another profile has not answered today.
        w.profile = 4;
        w.trigger.raise();
        QTRY_VERIFY(w.host->isShowing());
        QVERIFY(w.host->questionShown());
        // Closed without an answer, so profile 4 stores nothing and profile 3's row remains the
        // only one.
        QTest::mouseClick(w.host, Qt::LeftButton, {}, QPoint(5, 5));

        // The next day the question returns.
        w.profile = 3;
        // The product is 86,400,000 and fits an int. The date becomes 17 December while the fake
        // clock's timers stay where they were.
        w.jumpMs += 24 * 3600 * 1000;
        w.trigger.raise();
        QTRY_VERIFY(w.host->isShowing());
        QVERIFY(w.host->questionShown());
    }

    void withoutAProfileTheQuestionShowsAndNothingIsStored()
    {
        CongratsWorld w;
        // Cleared before start(), so the controller and the host see no profile from the
        // beginning.
        w.profile.reset();
        QVERIFY(w.start(QStringLiteral("2")));
        QVERIFY(w.reachGoal(2));
        QVERIFY(w.host->questionShown());
        QTest::mouseClick(w.host->answerButton(QStringLiteral("perfect")), Qt::LeftButton);
        QTRY_VERIFY(!w.host->isShowing());
        // The answer closes the overlay as usual, but there is no profile to store it under.
        QCOMPARE(w.surveyRows(), 0);
    }

    // An empty row and a missing row both lead to the default text. QString() is null, so start()
    // writes no row for it.
    void theFamilysMessageReplacesTheDefault_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("custom") << "Super, Mia!" << "Super, Mia!";
        QTest::newRow("empty") << "" << "Great job!\nKeep it up!";
        QTest::newRow("missing") << QString() << "Great job!\nKeep it up!";
    }
    void theFamilysMessageReplacesTheDefault()
    {
        QFETCH(QString, stored);
        CongratsWorld w;
        QVERIFY(w.start(QStringLiteral("2"), stored));
        QVERIFY(w.reachGoal(2));
        QTEST(w.host->message(), "shown");
    }
};

// The macro creates the application object that the widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPracticeBadgeAndCongrats)
#include "tst_practice_badge_and_congrats.moc"
