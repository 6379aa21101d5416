/*
 * Shows a one-field form, passes the typed link with its playlist id to the adder, and waits for
 * the outcome in a callback. The form is locked from the moment of submitting until that outcome
 * arrives. Success unlocks and accepts the dialog, then emits the message and runs the tip;
 * failure puts the message under the field and leaves the link there to correct.
 */
#include "youtube_add_dialog.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/make_label.h"

#include "features/library/model/video_site_client.h"
#include "features/startup/view/progress_spinner.h"

#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

} // namespace

// Static because it runs before the base class is constructed: that constructor needs the title,
// content and buttons as arguments.
YoutubeAddDialog::Parts YoutubeAddDialog::makeParts(QWidget *parent)
{
    auto *title = new QWidget;
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new PalvoIconView(PalvoIcon::youtube, 28, false, false, title));
    QLabel *name = makeLabel(nullptr, l10n(parent).ui94());
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(18);
    name->setFont(bold);
    row->addWidget(name, 1);
    return {title, new QWidget, new QPushButton(l10n(parent).cancelAction()),
            new QPushButton(l10n(parent).lblAdd())};
}

// Delegating makes the parts once, so the base class and the members get the same widgets.
YoutubeAddDialog::YoutubeAddDialog(VideoSiteAdder &adder, qint64 playlistId, QWidget *parent)
    : YoutubeAddDialog(makeParts(parent), adder, playlistId, parent)
{
}

YoutubeAddDialog::YoutubeAddDialog(Parts parts, VideoSiteAdder &adder, qint64 playlistId, QWidget *parent)
    : AdaptiveFormDialog(parts.title, parts.content, {parts.cancel, parts.add}, 460, parent), m_adder(adder),
      m_playlistId(playlistId), m_cancel(parts.cancel), m_add(parts.add), m_addText(parts.add->text())
{
    parts.content->setMinimumWidth(420);
    auto *column = new QVBoxLayout(parts.content);
    column->addWidget(makeLabel(parts.content, l10n(parent).ui93()));
    m_link = new QLineEdit(parts.content);
    m_link->setPlaceholderText(QStringLiteral("https://www.youtube.com/watch?v=…"));
    column->addWidget(m_link);
    column->addWidget(makeLabel(parts.content, l10n(parent).ui92()));
    m_error = makeLabel(parts.content);
    m_error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    m_error->hide();
    column->addWidget(m_error);
    // As a child of the button outside any layout, the ring is sized here and placed by `setBusy`.
    m_ring = new ProgressSpinner(16, m_add->palette().color(QPalette::ButtonText), m_add);
    m_ring->setObjectName(QStringLiteral("busyRing"));
    m_ring->resize(16, 16);
    m_ring->hide();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &YoutubeAddDialog::submit);
    connect(m_link, &QLineEdit::returnPressed, this, &YoutubeAddDialog::submit);
    // Focus waits for the event loop, after construction; with the field as context, the call is
    // dropped if the field is destroyed first.
    QTimer::singleShot(0, m_link, qOverload<>(&QWidget::setFocus));
}

// Tests the label's own hidden flag, so an error is reported even while the dialog itself is not
// on screen.
QString YoutubeAddDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void YoutubeAddDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_link->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    m_add->setEnabled(!busy);
    // The button keeps its size; the ring takes the text's place.
    if (busy)
        m_add->setMinimumSize(m_add->size());
    // The minimum size must be taken before the text is cleared, or the layout could shrink the
    // button.
    m_add->setText(busy ? QString() : m_addText);
    if (!busy)
        m_add->setMinimumSize(0, 0);
    // Centred in the button's coordinates: an 80 by 32 button puts the 16-pixel ring at (32, 8).
    m_ring->move((m_add->width() - m_ring->width()) / 2, (m_add->height() - m_ring->height()) / 2);
    m_ring->setVisible(busy);
}

void YoutubeAddDialog::submit()
{
    if (m_busy)
        return;
    m_error->hide();
    setBusy(true);
    // The outcome may come after the dialog is destroyed; the pointer is then null and the
    // callback does nothing.
    QPointer<YoutubeAddDialog> self(this);
    m_adder.submit(m_link->text(), m_playlistId, [self](const VideoSiteAddOutcome &outcome) {
        if (!self)
            return;
        const AppLocalizations &texts = l10n(self);
        const QString message = videoSiteAddMessage(texts, outcome);
        if (outcome.added()) {
            self->setBusy(false);
            self->accept();
            Q_EMIT self->added(message);
            // A slot on `added` may delete the dialog, so the pointer is tested again before the
            // tip is read.
            if (self && self->m_tip)
                self->m_tip();
            return;
        }
        self->m_error->setText(message);
        self->m_error->show();
        self->setBusy(false);
    });
}
