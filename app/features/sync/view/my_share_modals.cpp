#include "my_share_modals.h"

#include "sync_presentation.h"

#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/elided_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

QWidget *VideoSyncStatusModal::show(QWidget *context, VideoSyncState state, const Video &video,
                                    std::function<void()> closed)
{
    const AppLocalizations &t = l10n(context);
    const SyncPresentation look = SyncPresentation::of(t, video, state);
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("videoSyncStatus"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMaximumWidth(480);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: white; border-radius: 20px; }"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *icon = new PalvoIconView(look.icon, 40, std::nullopt, false, dialog);
    header->addWidget(icon);
    auto *title = new QLabel(displayName(t, look.title), dialog);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 20pt; font-weight: bold;"));
    header->addWidget(title, 1);
    auto *close = new QToolButton(dialog);
    close->setObjectName(QStringLiteral("closeMark"));
    close->setIcon(buttonIconOf(PalvoLineIcon::close, QColor(0x4A, 0x3A, 0x2A)));
    close->setIconSize(QSize(22, 22));
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    auto *chipBox = new QWidget(dialog);
    chipBox->setObjectName(QStringLiteral("videoChipBox"));
    chipBox->setAttribute(Qt::WA_StyledBackground);
    chipBox->setStyleSheet(QStringLiteral("#videoChipBox { background: #F5F5F5; border-radius: 10px; }"));
    auto *chipRow = new QHBoxLayout(chipBox);
    chipRow->setContentsMargins(8, 8, 8, 8);
    chipRow->addWidget(new PalvoIconView(video.kind == QLatin1String("youtube_embed") ? PalvoIcon::youtube : PalvoIcon::movie,
                                         22, false, false, chipBox),
                       0, Qt::AlignTop);
    auto *chip = new ElidedLabel(chipBox, 2);
    chip->setObjectName(QStringLiteral("videoChip"));
    chip->setStyleSheet(QStringLiteral("font-size: 14pt;"));
    chip->setFullText(displayName(t, video.title));
    chipRow->addWidget(chip, 1);
    column->addWidget(chipBox);

    if (!look.playsHere || state == VideoSyncState::syncing) {
        auto *bar = new QProgressBar(dialog);
        bar->setObjectName(QStringLiteral("progress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        column->addWidget(bar);
    }
    auto *playsRow = new QHBoxLayout;
    playsRow->addWidget(new PalvoIconView(look.playsHere ? PalvoIcon::play : PalvoIcon::doNotDisturb, 20, false, false, dialog));
    auto *plays = new QLabel(dialog);
    plays->setObjectName(QStringLiteral("playsLine"));
    plays->setTextFormat(Qt::PlainText);
    plays->setText(look.playsHere ? t.gx10() : t.gx11());
    plays->setStyleSheet(look.playsHere ? QStringLiteral("color: #388E3C; font-size: 14pt; font-weight: bold;")
                                        : QStringLiteral("color: #757575; font-size: 14pt; font-weight: bold;"));
    playsRow->addWidget(plays, 1);
    column->addLayout(playsRow);

    auto *explanation = new QLabel(look.explanation, dialog);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    QColor tint = look.color;
    tint.setAlphaF(0.08);
    explanation->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.08); border-radius: 10px; padding: 12px; "
                                              "font-size: 14pt;")
                                   .arg(tint.red())
                                   .arg(tint.green())
                                   .arg(tint.blue()));
    column->addWidget(explanation);

    auto *done = new QPushButton(t.lblClose(), dialog);
    done->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addWidget(done);

    if (closed)
        QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) { closed(); });
    dialog->setModal(true);
    dialog->open();
    return dialog;
}
