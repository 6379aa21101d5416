/*
 * Shows a modal dialog about one video's sync state. VideoSyncStatusModal::show builds the dialog,
 * fills it through present and, when given a database, has follow fill it again whenever the
 * watched row changes. The constructor lays out the parts without their texts, so present must run
 * before the dialog opens. Icon, colour and wording come from SyncPresentation::of, which keeps
 * the state rules out of the widgets.
 */
#include "my_share_modals.h"

#include "sync_presentation.h"

#include "core/db/app_database.h"
#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/make_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The dialog's parts, filled again for each state of the video.
class SyncStatusDialog : public QDialog
{
public:
    explicit SyncStatusDialog(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("videoSyncStatus"));
        // The dialog frees itself once closed, and the watch in m_row goes with it. A pointer kept
        // by a caller dangles from then on.
        setAttribute(Qt::WA_DeleteOnClose);
        setMaximumWidth(480);
        setStyleSheet(QStringLiteral("QDialog { background: white; border-radius: 20px; }"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(12);

        auto *header = new QHBoxLayout;
        m_icon = new PalvoIconView(PalvoIcon::movie, 40, std::nullopt, false, this);
        header->addWidget(m_icon);
        m_title = makeLabel(this, {}, {.name = "title", .style = QStringLiteral("font-size: 20pt; font-weight: bold;")});
        header->addWidget(m_title, 1);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("closeMark"));
        close->setIcon(buttonIconOf(PalvoLineIcon::close, QColor(0x4A, 0x3A, 0x2A)));
        close->setIconSize(QSize(22, 22));
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
        header->addWidget(close);
        column->addLayout(header);

        auto *chipBox = new QWidget(this);
        chipBox->setObjectName(QStringLiteral("videoChipBox"));
        chipBox->setAttribute(Qt::WA_StyledBackground);
        // The selector names the object id so that the grey, rounded box applies to this widget
        // alone and not to the icon and label inside it.
        chipBox->setStyleSheet(QStringLiteral("#videoChipBox { background: #F5F5F5; border-radius: 10px; }"));
        auto *chipRow = new QHBoxLayout(chipBox);
        chipRow->setContentsMargins(8, 8, 8, 8);
        m_kind = new PalvoIconView(PalvoIcon::movie, 22, false, false, chipBox);
        chipRow->addWidget(m_kind, 0, Qt::AlignTop);
        m_chip = new ElidedLabel(chipBox, 2);
        m_chip->setObjectName(QStringLiteral("videoChip"));
        m_chip->setStyleSheet(QStringLiteral("font-size: 14pt;"));
        chipRow->addWidget(m_chip, 1);
        column->addWidget(chipBox);

        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("progress"));
        // An equal minimum and maximum put the bar in Qt's indeterminate mode: it moves without
        // claiming a percentage, as no ratio is known here.
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setFixedHeight(4);
        column->addWidget(m_progress);

        auto *playsRow = new QHBoxLayout;
        m_playsIcon = new PalvoIconView(PalvoIcon::play, 20, false, false, this);
        playsRow->addWidget(m_playsIcon);
        m_plays = makeLabel(this, {}, {.name = "playsLine"});
        m_plays->setWordWrap(false);
        playsRow->addWidget(m_plays, 1);
        column->addLayout(playsRow);

        m_explanation = makeLabel(this, {}, {.name = "explanation"});
        column->addWidget(m_explanation);

        auto *done = new QPushButton(this);
        done->setObjectName(QStringLiteral("closeButton"));
        m_done = done;
        // The button accepts while the header's cross rejects, but both end in QDialog::finished,
        // so the closed callback runs either way.
        connect(done, &QPushButton::clicked, this, &QDialog::accept);
        column->addWidget(done);
    }

    // Sets properties on parts that were built once, so it can run again for each new row without
    // adding widgets.
    void present(const Video &video, VideoSyncState state)
    {
        const AppLocalizations &t = l10n(this);
        const SyncPresentation look = SyncPresentation::of(t, video, state);
        m_icon->setIcon(look.icon);
        m_title->setText(displayName(t, look.title));
        // This icon follows the kind of video, whereas the header icon follows its sync state.
        m_kind->setIcon(video.kind == QLatin1String("youtube_embed") ? PalvoIcon::youtube : PalvoIcon::movie);
        m_chip->setFullText(displayName(t, video.title));
        // Visible while the video can't play here or a transfer runs. A video without a file shows
        // it even when synced; one with a file shows it only in syncing.
        m_progress->setVisible(!look.playsHere || state == VideoSyncState::syncing);
        m_playsIcon->setIcon(look.playsHere ? PalvoIcon::play : PalvoIcon::doNotDisturb);
        m_plays->setText(look.playsHere ? t.gx10() : t.gx11());
        m_plays->setStyleSheet(look.playsHere ? QStringLiteral("color: #388E3C; font-size: 14pt; font-weight: bold;")
                                              : QStringLiteral("color: #757575; font-size: 14pt; font-weight: bold;"));
        m_explanation->setText(look.explanation);
        // Tints the box with the state's own colour at 8% opacity: 0xFF0288D1 becomes
        // rgba(2,136,209,0.08).
        m_explanation->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.08); border-radius: 10px; "
                                                    "padding: 12px; font-size: 14pt;")
                                         .arg(look.color.red())
                                         .arg(look.color.green())
                                         .arg(look.color.blue()));
        m_done->setText(t.lblClose());
    }

    // The row as the database holds it from now on: a file that arrives, a state that moves.
    void follow(AppDatabase &db, qint64 videoId)
    {
        // Storing a new watch destroys the previous one, so a second call replaces the row being
        // followed.
        m_row = db.watch(Select(db.videos()).where(db.videos().id.eq(videoId)));
        connect(m_row.get(), &QueryWatchBase::changed, this, [this] {
            // An empty result, as after the row is deleted, leaves the last shown state in place;
            // first() on an empty list would be invalid.
            if (!m_row->value().isEmpty())
                present(m_row->value().first(), videoSyncStateFrom(m_row->value().first()));
        });
    }

private:
    // These raw pointers are set in the constructor and belong to Qt's parent tree, so nothing
    // here deletes them.
    PalvoIconView *m_icon;
    QLabel *m_title;
    PalvoIconView *m_kind;
    ElidedLabel *m_chip;
    QProgressBar *m_progress;
    PalvoIconView *m_playsIcon;
    QLabel *m_plays;
    QLabel *m_explanation;
    QPushButton *m_done;
    std::unique_ptr<QueryWatch<QList<Video>>> m_row;
};

} // namespace

QWidget *VideoSyncStatusModal::show(QWidget *context, VideoSyncState state, const Video &video, AppDatabase *follow,
                                    std::function<void()> closed)
{
    // The top-level window becomes the parent, so the dialog doesn't depend on the small widget
    // that asked for it. A null context gives a dialog without a parent.
    auto *dialog = new SyncStatusDialog(context ? context->window() : nullptr);
    // The caller's copy is shown first, so the dialog has content before the watch reports
    // anything.
    dialog->present(video, state);
    if (follow)
        dialog->follow(*follow, video.id);
    // The dialog is the connection's context, and the function is copied into the lambda, so it
    // outlives this call.
    if (closed)
        QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) { closed(); });
    dialog->setModal(true);
    // Returns at once instead of blocking, so the caller receives the dialog while it is still on
    // screen.
    dialog->open();
    return dialog;
}
