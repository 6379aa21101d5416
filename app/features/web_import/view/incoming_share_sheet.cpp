/*
 * Asks where shared files should go and files them in a playlist. showIncomingShareSheet starts
 * the coroutine flow, which may ask for a profile, makes it the active one, loads its playlists,
 * asks for one of them and adds the files. Each question is a ShareChoiceSheet inside a
 * ModalBarrier, whose answer askSheet turns into a future that the flow awaits. A process-wide
 * flag keeps a second flow from starting, and the pending list, read afresh at each step, carries
 * files that arrive in the meantime.
 */
#include "incoming_share_sheet.h"

#include "features/library/library_providers.h"
#include "features/library/model/library_repository.h"
#include "features/profiles/model/profile_actions.h"
#include "features/profiles/profile_providers.h"
#include "features/profiles/view/profile_glyph.h"
#include "features/web_import/model/web_importer.h"

#include "core/async/coro.h"
#include "core/i18n/write_failures.h"
#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/log.h"
#include "core/icons/press_slab.h"
#include "core/widgets/modal_barrier.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr char kShareFlowLogTag[] = "Share";

// Set and cleared by FlowGuard alone, and read before a new flow is started.
bool g_flowOpen = false;

class WhiteDot : public QWidget
{
public:
    explicit WhiteDot(QWidget *parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawEllipse(rect());
    }
};

// Builds the row for one choice. `index` is the position in the sheet's list and comes back
// through choose(); the connection has the sheet as its context and so ends with it.
QWidget *choiceSlab(const ShareChoiceSheet::Choice &choice, int index, ShareChoiceSheet *sheet)
{
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("shareChoice-%1").arg(index));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    button->setMinimumHeight(52);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    // Mark and label let mouse events through, so a press on either reaches the button beneath
    // them.
    QWidget *mark = choice.avatar ? static_cast<QWidget *>(new ProfileGlyph(*choice.avatar, 30, button))
                                  : new WhiteDot(button);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(mark);
    auto *label = new QLabel(button);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 16px;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The small minimum width and the text cut at 300 pixels keep a long name from widening the
    // sheet; the tooltip holds the full name.
    label->setMinimumWidth(1);
    label->setText(label->fontMetrics().elidedText(choice.label, Qt::ElideRight, 300));
    label->setToolTip(choice.label);
    row->addWidget(label, 1);
    QObject::connect(button, &QPushButton::clicked, sheet, [sheet, index] { sheet->choose(index); });
    return new PalvoPressSlab(button, 20, choice.color, 4);
}

// The sheet's answer as a future; a sheet that goes without a choice answers none.
QFuture<std::optional<int>> askSheet(QWidget *window, const QString &title, const QString &subtitle,
                                     const QList<ShareChoiceSheet::Choice> &choices)
{
    // The callback is a std::function, which must be copyable, while QPromise can only be moved;
    // hence the shared pointer. Finishing it here relies on showShareChoiceSheet calling back
    // exactly once.
    auto promise = std::make_shared<QPromise<std::optional<int>>>();
    promise->start();
    QFuture<std::optional<int>> answer = promise->future();
    showShareChoiceSheet(window, title, subtitle, choices, [promise](std::optional<int> index) {
        promise->addResult(index);
        promise->finish();
    });
    return answer;
}

// Wraps the callback of chooseProfile in a future, so that the flow goes on only after the
// callback has run.
QFuture<void> storeActive(QObject *context, ActiveProfileState &active, SettingsRepository &settings, qint64 id)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    chooseProfile(context, active, settings, id, [promise] { promise->finish(); });
    return done;
}

// Takes this flow's files off the pending list; an import that finished since keeps its own.
void dropOwn(PendingSharedFiles &pending, const QStringList &paths)
{
    // The list is read now and not taken from the start of the flow: with a, b and c pending and a
    // and b as this flow's files, c stays.
    QStringList left = pending.value();
    for (const QString &p : paths)
        left.removeAll(p);
    pending.set(left);
}

// Lives in the coroutine's frame, so the flag is cleared on every way out of the flow, including
// the early returns.
struct FlowGuard
{
    FlowGuard() { g_flowOpen = true; }
    ~FlowGuard() { g_flowOpen = false; }
};

// The arguments are taken by value because the coroutine outlives the call that started it. The
// page can vanish during any wait, so it is checked again before its next use.
Task flow(QPointer<QWidget> page, ShareSheetServices s, QStringList paths)
{
    FlowGuard guard;
    // Offered again once this flow has ended: files that came while it ran.
    struct Again
    {
        QPointer<QWidget> page;
        ShareSheetServices s;
        QStringList heldBack; // a failed add left them: offered when the page opens again
        ~Again()
        {
            // With a and b pending and a held back, b is fresh and the sheet comes up again, this
            // time with the whole pending list. With a alone nothing is offered, which keeps a
            // failing file from bringing the sheet back in a loop.
            QStringList fresh = s.pending->value();
            for (const QString &p : std::as_const(heldBack))
                fresh.removeAll(p);
            if (!page || fresh.isEmpty())
                return;
            // `again` is destroyed before `guard`, so the flag is still set at this point and a
            // direct call would be turned away. The timer runs once the flow has ended.
            QTimer::singleShot(0, page, [page = page, s = s] {
                if (page)
                    showIncomingShareSheet(page, s, s.pending->value());
            });
        }
    } again{page, s};

    const AppLocalizations &texts = l10n(page);
    const QString body = countedText(texts, paths.size(), &AppLocalizations::shareIntakeBodyOne, &AppLocalizations::shareIntakeBody);
    // A copy, so the index that comes back still fits the list that was shown, even if the
    // profiles change while the sheet is open. Missing or unloaded profiles count as an empty
    // list.
    const QList<Profile> profiles = s.profiles && s.profiles->hasValue() ? s.profiles->value() : QList<Profile>();
    std::optional<qint64> chosen;
    // Only several profiles call for a question. A single one is taken as it is, and with none the
    // active profile stays unchanged.
    if (profiles.size() > 1) {
        QList<ShareChoiceSheet::Choice> choices;
        for (const Profile &p : profiles)
            choices << ShareChoiceSheet::Choice{QColor::fromRgba(QRgb(p.color)), seededName(texts, p.name), p.emoji};
        const std::optional<int> index =
            co_await askSheet(page->window(), texts.profileSelectTitle(), body, choices);
        // Dismissing the sheet means the files are not wanted: they leave the pending list and are
        // not offered again.
        if (!index) {
            dropOwn(*s.pending, paths);
            co_return;
        }
        chosen = profiles.at(*index).id;
    } else if (profiles.size() == 1) {
        chosen = profiles.first().id;
    }
    // Must be finished before the playlists are loaded, because that query reads the active
    // profile.
    if (chosen && s.active->value() != chosen)
        co_await storeActive(s.active, *s.active, *s.settings, *chosen); // the scope's, not the page's: it outlives a page that goes
    if (!page)
        co_return; // the files stay pending for the next page
    const DbResult<QList<Playlist>> playlists = co_await s.repository->playlistsOf(s.active->value());
    // A failed query and a profile without playlists end the same way: the files leave the pending
    // list and the user gets a message.
    if (!playlists.ok() || playlists.value().isEmpty()) {
        dropOwn(*s.pending, paths);
        if (page && s.message)
            s.message(l10n(page).shareIntakeNoPlaylist());
        co_return;
    }
    // As above, a page that went during the wait leaves the files pending.
    if (!page)
        co_return;
    QList<ShareChoiceSheet::Choice> choices;
    for (const Playlist &p : playlists.value())
        choices << ShareChoiceSheet::Choice{QColor::fromRgba(QRgb(p.color)), seededName(l10n(page), p.name),
                                            std::nullopt};
    const std::optional<int> index =
        co_await askSheet(page->window(), l10n(page).shareIntakeTitle(), body, choices);
    if (!index) {
        dropOwn(*s.pending, paths);
        co_return;
    }
    // The choices were built from this same list in the same order, so the index fits.
    const qint64 playlistId = playlists.value().at(*index).id;
    const AddRunOutcome added = co_await s.repository->addLocalFilesWithOutcome(playlistId, paths);
    // Only what the run got through leaves the list and the inbox; a file it
    // failed on stays for a later try.
    dropOwn(*s.pending, added.handledPaths);
    // A failure can come after part of the work. If a was handled and b was not, b stays pending
    // and is held back from the immediate new offer.
    if (added.failure) {
        palvoLog(kShareFlowLogTag, QStringLiteral("追加に失敗: ") + added.failure->message);
        for (const QString &p : paths) {
            if (!added.handledPaths.contains(p))
                again.heldBack << p;
        }
    }
    // Runs after dropOwn, so the list passed on no longer names the files just handled, and before
    // the page check, so it also happens when the page is gone. The flag tells the repository that
    // an import may still be writing into the inbox.
    s.repository->clearShareInbox(s.pending->value(), activeWebImportRuns() > 0);
    if (!page || !s.message)
        co_return;
    const AppLocalizations &t = l10n(page);
    if (!added.failure) {
        s.message(addLocalFilesMessage(t, added.result, t.ui83()));
        co_return;
    }
    const AddLocalFilesResult &done = added.result;
    // When some files were added or were duplicates before the failure, their summary comes first
    // and the failure text follows on a new line.
    const QString before = done.addedCount > 0 || !done.duplicateTitles.isEmpty()
                               ? addLocalFilesMessage(t, done, QString()) + QLatin1Char('\n')
                               : QString();
    s.message(before + writeFailureMessage(t, *added.failure)); // the detail is in the log above
}

} // namespace

// Title and subtitle stay fixed while the slabs scroll. The scroll area asks for the height of its
// list up to 420 pixels: a list of 180 gets 180, one of 900 gets 420 and scrolls.
ShareChoiceSheet::ShareChoiceSheet(const QString &title, const QString &subtitle, const QList<Choice> &choices,
                                   QWidget *parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle), m_choices(choices)
{
    setObjectName(QStringLiteral("shareChoiceSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 24, 20, 20);
    layout->setSpacing(0);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800;"));
    layout->addWidget(titleLabel);
    layout->addSpacing(6);
    auto *subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setAlignment(Qt::AlignCenter);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setStyleSheet(QStringLiteral("font-size: 14px;"));
    layout->addWidget(subtitleLabel);
    layout->addSpacing(16);
    auto *list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(10);
    for (int i = 0; i < choices.size(); ++i)
        column->addWidget(choiceSlab(choices.at(i), i, this));
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Together with the transparent list and style sheet this lets the card painted in paintEvent
    // show through.
    scroll->viewport()->setAutoFillBackground(false);
    // Only the height the choices need.
    scroll->setMinimumHeight(qMin(list->sizeHint().height(), 420));
    layout->addWidget(scroll);
}

QStringList ShareChoiceSheet::labels() const
{
    QStringList out;
    for (const Choice &c : m_choices)
        out << c.label;
    return out;
}

// Only emits the signal and leaves closing to the barrier; an index outside the list is ignored.
void ShareChoiceSheet::choose(int index)
{
    if (index >= 0 && index < m_choices.size())
        Q_EMIT chosen(index);
}

void ShareChoiceSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Inset by one pixel so that the smoothed edge is not cut off at the widget's border.
    card.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 28, 28);
    p.fillPath(card, QColor(0xFF, 0xF8, 0xEC));
}

ModalBarrier *showShareChoiceSheet(QWidget *window, const QString &title, const QString &subtitle,
                                   const QList<ShareChoiceSheet::Choice> &choices,
                                   std::function<void(std::optional<int>)> done)
{
    auto *sheet = new ShareChoiceSheet(title, subtitle, choices);
    auto *barrier = new ModalBarrier(
        window, sheet,
        [sheet](QSize size) {
            // Keeps 12 pixels free at the sides and below. In a window of 800 by 600 a sheet with
            // a height hint of 400 becomes 560 by 400 at x 120 and y 188.
            const int w = qMax(0, qMin(560, size.width() - 24));
            const int h = qMin(sheet->sizeHint().height(), size.height() - 24);
            return QRect((size.width() - w) / 2, size.height() - 12 - h, w, h);
        },
        true);
    auto answer = std::make_shared<std::function<void(std::optional<int>)>>(std::move(done));
    // The function is moved out before it is called, so a later or nested call finds it empty.
    // Both connections below share it, since a barrier that finishes is also destroyed at some
    // point.
    const auto once = [answer](std::optional<int> index) {
        if (auto f = std::exchange(*answer, {}))
            f(index);
    };
    QObject::connect(sheet, &ShareChoiceSheet::chosen, barrier, [barrier](int index) { barrier->finish(index); });
    QObject::connect(barrier, &ModalBarrier::finished, [once](const QVariant &v) {
        // A dismissal arrives as an invalid variant, which keeps it apart from a choice of index
        // 0.
        once(v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt);
    });
    // Covers a barrier that goes away with its window without finishing; otherwise the awaiting
    // flow would never continue and its flag would stay set.
    QObject::connect(barrier, &QObject::destroyed, [once] { once(std::nullopt); });
    return barrier;
}

// Stays true after the last sheet has closed, until the files are added and the flow has ended.
bool incomingShareSheetOpen()
{
    return g_flowOpen;
}

void showIncomingShareSheet(QWidget *page, ShareSheetServices services, const QStringList &paths)
{
    // The profiles and the message function may be missing, the other services may not. A call
    // turned away here keeps nothing, so its paths are offered later only if they are on the
    // pending list.
    if (paths.isEmpty() || g_flowOpen || !page || !services.repository || !services.pending || !services.active
        || !services.settings)
        return;
    flow(QPointer<QWidget>(page), std::move(services), paths);
}
