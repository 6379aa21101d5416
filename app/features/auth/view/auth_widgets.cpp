/*
 * Builds one window-modal notice from labels and a button and opens it without blocking the
 * caller.
 */
#include "auth_widgets.h"

#include "core/icons/icon_views.h"
#include "core/widgets/make_label.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QDialog *showMailNotice(QWidget *parent, const char *objectName, const QString &title, const QString &body,
                        const QString &button, std::function<void()> closed)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QLatin1String(objectName));
    // The dialog deletes itself once it is closed, so a caller may use the returned pointer only
    // until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new PalvoIconView(PalvoIcon::mail, 40, std::nullopt, false, dialog), 0, Qt::AlignHCenter);
    makeLabel(dialog, {}, {.name = "title"})->setText(title);
    makeLabel(dialog, {}, {.name = "body"})->setText(body);
    layout->addWidget(dialog->findChild<QLabel *>(QStringLiteral("title")));
    layout->addWidget(dialog->findChild<QLabel *>(QStringLiteral("body")));
    auto *ok = new QPushButton(button, dialog);
    ok->setObjectName(QStringLiteral("ok"));
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // finished comes after the button and after Escape alike. The parent is the context of the
    // connection, so `closed` is dropped if the parent is destroyed first.
    if (closed)
        QObject::connect(dialog, &QDialog::finished, parent, std::move(closed));
    dialog->open();
    return dialog;
}
