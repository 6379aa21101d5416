#include "rename_dialog.h"

#include "plain_label.h"

#include "core/i18n/l10n.h"
#include "core/theme/child_friendly_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

ModalBarrier::Placer centredDialogPlacer(QWidget *card)
{
    return [card](QSize window) {
        const int w = std::min(400, window.width() - 48);
        const int h = std::min(card->heightForWidth(w) > 0 ? card->heightForWidth(w) : card->sizeHint().height(),
                               window.height() - 48);
        return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
    };
}

RenameDialog::RenameDialog(QWidget *context, const QString &initial) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("renameDialog"));
    const AppLocalizations &t = l10n(context);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto *title = plainLabel(t.ui81(), this);
    title->setFont(sizedFont(title->font(), 22, QFont::Bold));
    column->addWidget(title);
    m_field = new QLineEdit(initial, this);
    m_field->setObjectName(QStringLiteral("field"));
    m_field->setFont(sizedFont(m_field->font(), 18, QFont::Normal));
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(t.cancelAction(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_ok = new QPushButton(t.ui80(), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
}

void RenameDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 28, 28);
}

ModalBarrier *RenameDialog::open(QWidget *context, const QString &initial,
                                 std::function<void(std::optional<QString>)> done)
{
    auto *dialog = new RenameDialog(context, initial);
    auto *barrier = new ModalBarrier(context->window(), dialog, centredDialogPlacer(dialog), true);
    const auto accept = [barrier, dialog] {
        const QString text = dialog->m_field->text().trimmed();
        if (!text.isEmpty())
            barrier->finish(text);
    };
    QObject::connect(dialog->m_ok, &QPushButton::clicked, barrier, accept);
    QObject::connect(dialog->m_field, &QLineEdit::returnPressed, barrier, accept);
    QObject::connect(dialog->m_cancel, &QPushButton::clicked, barrier, [barrier] { barrier->finish(); });
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [done = std::move(done)](const QVariant &result) {
        if (done)
            done(result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt);
    });
    dialog->m_field->setFocus();
    dialog->m_field->selectAll();
    return barrier;
}
