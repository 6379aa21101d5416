/*
 * Shows the settings page's number and text edits as a card over the window and returns the result
 * through a callback. editInt, editMinutes and editText all go through show, which puts a
 * SettingsEditDialog on a ModalBarrier and wires the two together. The dialog does not close
 * itself: it checks the input and emits accepted or cancelled, and the barrier does the closing.
 * An accepted string is held until the barrier reports finished, and only then reaches the caller.
 */
#include "settings_edit_dialogs.h"

#include "features/settings/model/settings_page_model.h"

#include "core/i18n/l10n.h"
#include "core/widgets/modal_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

SettingsEditDialog::SettingsEditDialog(Kind kind, const QString &title, const QString &value, const QString &unit,
                                       QWidget *parent)
    : DialogCard(parent), m_kind(kind), m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(l10n(parent).cancelAction(), this))
{
    setObjectName(QStringLiteral("settingsEditDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(heading);
    // Only one of m_number and m_text is created; the other stays null, so code that reads a field
    // has to go by m_kind first.
    if (kind == Kind::number) {
        auto *row = new QHBoxLayout;
        m_number = new QLineEdit(value, this);
        m_number->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        row->addWidget(m_number, 1);
        auto *suffix = new QLabel(unit, this);
        suffix->setTextFormat(Qt::PlainText);
        row->addWidget(suffix);
        layout->addLayout(row);
        m_number->setFocus();
        // Enter clicks OK, so it passes the same number check as the button.
        connect(m_number, &QLineEdit::returnPressed, m_ok, &QPushButton::click);
    } else {
        m_text = new QPlainTextEdit(value, this);
        m_text->moveCursor(QTextCursor::End); // typing goes on from the text, as in the number field
        layout->addWidget(m_text);
        m_text->setFocus();
    }
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(m_cancel);
    actions->addWidget(m_ok);
    layout->addLayout(actions);
    setMinimumWidth(300);

    connect(m_cancel, &QPushButton::clicked, this, &SettingsEditDialog::cancelled);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (m_kind == Kind::text)
            return Q_EMIT accepted(m_text->toPlainText());
        // A failed parse and a stored value that does not fit both end in nullopt, and nothing is
        // emitted. With a scale of 60, typing 5 emits "300".
        const auto n = parseWholeNumber(m_number->text());
        if (const auto stored = n ? storedSettingNumber(*n, m_scale) : std::nullopt)
            Q_EMIT accepted(QString::number(*stored)); // otherwise the dialog stays
    });
}

namespace {

SettingsEditDialog *show(QWidget *context, SettingsEditDialog::Kind kind, const QString &title, const QString &value,
                         const QString &unit, std::function<void(QString)> onResult)
{
    QWidget *window = context->window();
    auto *dialog = new SettingsEditDialog(kind, title, value, unit, window);
    ModalBarrier *barrier = showCentredCard(window, dialog, 300);
    // Shared by the accepted and finished handlers. It stays empty on Cancel, while an accepted
    // empty text is a value, so clearing a text is not taken for cancelling.
    auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &SettingsEditDialog::cancelled, barrier, [barrier] { barrier->finish(); });
    QObject::connect(dialog, &SettingsEditDialog::accepted, barrier, [barrier, result](const QString &r) {
        *result = r;
        barrier->finish();
    });
    // The result goes on only once the dialog has closed.
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [result, onResult = std::move(onResult)] {
        if (*result)
            onResult(**result);
    });
    return dialog;
}

} // namespace

SettingsEditDialog *editInt(QWidget *context, qint64 value, const QString &title, const QString &unit,
                            std::function<void(int)> onResult, qint64 scale)
{
    SettingsEditDialog *dialog = show(context, SettingsEditDialog::Kind::number, title, QString::number(value), unit,
                                      [onResult = std::move(onResult)](const QString &r) { onResult(r.toInt()); });
    // In time although the dialog is already up: m_scale is read when OK is clicked.
    dialog->setNumberScale(scale);
    return dialog;
}

// The field starts with the minutes as given; only the result is scaled, so 5 left unchanged calls
// onResult with 300.
SettingsEditDialog *editMinutes(QWidget *context, qint64 minutes, const QString &title,
                                std::function<void(int)> onResult)
{
    return editInt(context, minutes, title, l10n(context).lblMinutes(), std::move(onResult), 60);
}

SettingsEditDialog *editText(QWidget *context, const QString &text, const QString &title,
                             std::function<void(QString)> onResult)
{
    return show(context, SettingsEditDialog::Kind::text, title, text, {}, std::move(onResult));
}
