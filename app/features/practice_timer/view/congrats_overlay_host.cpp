/*
 * Lays a dark layer with a message card, confetti and answer buttons over a page when the day's
 * goal is reached or on request. Both triggers reload the message and call showCongrats, which
 * asks the database whether the active profile has answered today, then builds, places and shows
 * the widgets. The layer closes through dismiss, reached from a timer, a press beside the buttons
 * or a chosen answer. m_showing marks the time it is open, and closing also clears the goal flag
 * in the practice timer.
 */
#include "congrats_overlay_host.h"

#include "features/settings/model/settings_repository.h"

#include "core/async/while_alive.h"
#include "features/practice_timer/model/practice_timer_controller.h"

#include "core/db/app_database.h"
#include "core/i18n/l10n.h"
#include "core/log.h"
#include "core/motion/celebration.h"
#include "core/motion/confetti.h"
#include "core/motion/entrance.h"
#include "core/motion/lottie_view.h"
#include "core/time/clock.h"

#include <QEvent>
#include "core/widgets/laid_out_button.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char *kCongratsOverlayHostLogTag = "Congrats";

// caption is a member pointer, called on the current localization in build(); answer is the text
// stored with the response and the key answerButton() looks for.
struct SurveyChoice
{
    const char *emoji;
    QString (AppLocalizations::*caption)() const;
    const char *answer;
};

// Left to right.
const SurveyChoice kSurveyChoices[] = {
    {"\U0001F623", &AppLocalizations::ux32, "hard"},
    {"\U0001F604", &AppLocalizations::ux31, "fun"},
    {"\u2728", &AppLocalizations::ux30, "perfect"},
};

// A plain box that lets presses through to the dark layer below.
class CongratsCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xF8, 0xE7));
        p.drawRoundedRect(QRectF(rect()), 28, 28);
    }
};

} // namespace

CongratsOverlayHost::CongratsOverlayHost(CongratsDeps deps, QWidget *page) : QWidget(page), m_deps(std::move(deps))
{
    Q_ASSERT(m_deps.timer && m_deps.trigger && m_deps.db && m_deps.timers && page);
    setObjectName(QStringLiteral("congratsOverlay"));
    hide();
    // A child widget is not told when its parent is resized, so the layer watches the page's
    // events to keep covering it.
    page->installEventFilter(this);
    connect(m_deps.timer, &PracticeTimerController::changed, this, &CongratsOverlayHost::onTimerState);
    connect(m_deps.trigger, &ManualCongratsTrigger::changed, this, &CongratsOverlayHost::onManualTrigger);
    // Read early, so the text can be at hand for the first show.
    loadMessage();
}

CongratsOverlayHost::~CongratsOverlayHost() { m_dismissTimer.reset(); }

// Null when the answer is unknown, no card is up, or the buttons are hidden because today was
// already answered.
QPushButton *CongratsOverlayHost::answerButton(const QString &answer) const
{
    for (const QPointer<QPushButton> &b : m_answers)
        if (b && b->property("answer").toString() == answer && !b->isHidden())
            return b;
    return nullptr;
}

void CongratsOverlayHost::onTimerState(const PracticeTimerState &state)
{
    // A state published while the layer is open can still carry the flag; m_showing keeps it from
    // starting another show.
    if (state.justReachedGoal && !m_showing) {
        loadMessage();
        showCongrats();
    }
}

void CongratsOverlayHost::onManualTrigger()
{
    const PracticeTimerState &s = m_deps.timer->state();
    // The same test as goalMet(): with a goal of 0 nothing is shown, however long the practice.
    if (s.dailyGoalSeconds > 0 && s.todaySeconds >= s.dailyGoalSeconds && !m_showing) {
        loadMessage();
        showCongrats();
    }
}

// Read before every show, so a changed message is used from the next one on.
void CongratsOverlayHost::loadMessage()
{
    thenWhileAlive(m_deps.db->getSetting(SettingKeys::congratsMessage.name()), this,
        [this](const DbResult<std::optional<QString>> &read) {
            // A failed, missing or empty setting leaves the message as it was.
            if (!read.ok() || !read.value() || read.value()->isEmpty())
                return;
            m_message = *read.value();
            // The read may end after the card is built, so the visible label is changed in place.
            if (m_messageLabel)
                m_messageLabel->setText(m_message);
        });
}

void CongratsOverlayHost::showCongrats()
{
    const std::optional<qint64> profile = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
    const auto shown = [this](bool answered) {
        m_answeredToday = answered;
        // m_showing turns true only when the lookup ends, so a second trigger can start a second
        // lookup. Its result then finds the layer open: it builds nothing and emits nothing, but
        // updates the question and restarts the closing timer.
        const bool was = m_showing;
        m_showing = true;
        if (!was)
            build();
        // Once answered today, only the congratulation.
        if (m_question)
            m_question->setVisible(!answered);
        for (const QPointer<QPushButton> &b : m_answers)
            if (b)
                b->setVisible(!answered);
        // Placed after the visibility changes, since hiding the question and buttons alters the
        // card's size hint.
        place();
        m_dismissTimer = m_deps.timers->singleShot(kShownUs, [this] { dismiss(); });
        if (!was)
            Q_EMIT showingChanged(true);
    };
    // Without a profile there are no answers to look up, so the question is shown; saveAnswer()
    // then closes without storing.
    if (!profile) {
        shown(false);
        return;
    }
    // The lookup runs from local midnight up to, but not including, 86400 s later. A failed read
    // counts as not answered, so the question is asked.
    const QDateTime start = PracticeTimerController::dayKey(now());
    const SurveyResponsesTable &table = m_deps.db->surveyResponses();
    thenWhileAlive(m_deps.db->get(Select(table).where(table.profileId.eq(*profile) && table.answeredAt.ge(start)
                                                      && table.answeredAt.lt(start.addSecs(86400)))),
                   this,
        [shown](const DbResult<QList<SurveyResponse>> &rows) { shown(rows.ok() && !rows.value().isEmpty()); });
}

void CongratsOverlayHost::build()
{
    delete m_card;
    delete m_confetti;
    m_answers.clear();
    const AppLocalizations &t = l10n(this);
    // With no message read so far, the default in the current language is used and kept until a
    // read brings another.
    if (m_message.isEmpty())
        m_message = t.lblCongratsDefault();

    auto *card = new CongratsCard;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(14);
    column->addWidget(new AnimatedBadge(QStringLiteral("assets/animations/congrats.json")), 0, Qt::AlignHCenter);
    m_messageLabel = new QLabel(m_message);
    // The message comes from a setting; as plain text, characters such as < are shown and not
    // taken as markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setStyleSheet(QStringLiteral("color: #4E342E; font-size: 28pt; font-weight: bold;"));
    column->addWidget(m_messageLabel);
    auto *question = new QLabel(t.ux33());
    question->setAlignment(Qt::AlignCenter);
    question->setStyleSheet(QStringLiteral("color: #6D4C41; font-size: 18pt; font-weight: 600;"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    for (const SurveyChoice &c : kSurveyChoices) {
        // The emoji large (40 px) over its caption: a push button's one font would draw it small.
        auto *b = new LaidOutButton;
        b->setProperty("answer", QString::fromLatin1(c.answer));
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; border-radius: 14px; }"));
        auto *inside = new QVBoxLayout(b);
        inside->setContentsMargins(14, 10, 14, 10);
        inside->setSpacing(4);
        auto *emoji = new QLabel(QString::fromUtf8(c.emoji), b);
        emoji->setObjectName(QStringLiteral("answerEmoji"));
        QFont emojiFont = emoji->font();
        emojiFont.setPixelSize(40);
        emoji->setFont(emojiFont);
        auto *caption = new QLabel((t.*c.caption)(), b);
        caption->setObjectName(QStringLiteral("answerCaption"));
        caption->setStyleSheet(QStringLiteral("color: #6D4C41; font-size: 13pt; font-weight: 600;"));
        for (QLabel *l : {emoji, caption}) {
            l->setAlignment(Qt::AlignCenter);
            // The labels are left out of mouse handling, so a press on the emoji or caption goes
            // straight to the button.
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            inside->addWidget(l);
        }
        connect(b, &QPushButton::clicked, this, [this, answer = QString::fromLatin1(c.answer)] { saveAnswer(answer); });
        buttons->addWidget(b);
        m_answers << b;
    }
    column->addWidget(question);
    column->addLayout(buttons);
    m_question = question;

    m_card = new PopIn(card, 0, 0.5, 0, this);
    m_confetti = new ConfettiBurst(this);
    // The confetti is raised above the card and covers the whole layer; without this it would take
    // the presses meant for the buttons.
    m_confetti->setAttribute(Qt::WA_TransparentForMouseEvents);
    place();
    show();
    raise();
    m_card->show();
    m_confetti->show();
    m_confetti->raise();
}

void CongratsOverlayHost::place()
{
    if (QWidget *page = parentWidget())
        setGeometry(page->rect());
    if (m_card) {
        // Centred, and cut to the page when the hint is larger. On an 800 x 600 page a 500 x 400
        // card lands at (150, 100).
        const QSize hint = m_card->sizeHint().boundedTo(size());
        m_card->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    }
    if (m_confetti)
        m_confetti->setGeometry(rect());
}

void CongratsOverlayHost::dismiss()
{
    m_dismissTimer.reset();
    // A second call ends here, such as one from an answer whose write finished after the timer had
    // closed the layer.
    if (!m_showing)
        return;
    // Cleared before the calls below, so whatever reacts to them sees a closed layer.
    m_showing = false;
    hide();
    // Possibly from within a press on one of the answer buttons.
    if (m_card)
        m_card->deleteLater();
    if (m_confetti)
        m_confetti->deleteLater();
    m_answers.clear();
    // Otherwise the timer's state could keep justReachedGoal, and its next publish, for instance
    // at a stop, would open the layer again.
    m_deps.timer->acknowledgeCongrats();
    Q_EMIT showingChanged(false);
}

QDateTime CongratsOverlayHost::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

void CongratsOverlayHost::saveAnswer(const QString &answer)
{
    const std::optional<qint64> profile = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
    if (!profile) {
        dismiss();
        return;
    }
    // Stamped by the same clock that asks whether today was answered.
    SurveyResponsesCompanion stamped;
    stamped.answeredAt = now();
    thenWhileAlive(m_deps.db->insert(m_deps.db->surveyResponses(), SurveyResponsesCompanion::insert(*profile, answer, stamped)), this,
        [this](const DbResult<qint64> &written) {
            // A failed write is logged and the layer closes all the same; with no row stored, the
            // question can come again at the next show.
            if (!written.ok())
                palvoLog(kCongratsOverlayHostLogTag, QStringLiteral("storing the answer failed: ") + written.error().message);
            dismiss();
        });
}

bool CongratsOverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // False lets the page handle the event itself as well.
    return false;
}

// Accepting the press keeps it from travelling on to the page underneath.
void CongratsOverlayHost::mousePressEvent(QMouseEvent *event)
{
    // What no answer button took: the dark layer closes the congratulation.
    event->accept();
    dismiss();
}

void CongratsOverlayHost::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Alpha 153 of 255 is 60 percent black, so the page stays visible behind the card.
    p.fillRect(rect(), QColor(0, 0, 0, 153));
}
