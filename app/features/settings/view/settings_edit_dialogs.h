#pragma once

#include "core/widgets/dialog_card.h"

#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The settings page's small edit dialogs: a number field with its unit, or a
// multi-line text. OK closes only with a result that parses; Cancel (or a tap
// outside) closes with none. UI thread.
class SettingsEditDialog : public DialogCard
{
    Q_OBJECT
public:
    enum class Kind { number, text };
    SettingsEditDialog(Kind kind, const QString &title, const QString &value, const QString &unit, QWidget *parent);

    QLineEdit *numberField() const { return m_number; }
    QPlainTextEdit *textField() const { return m_text; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    void setNumberScale(qint64 scale) { m_scale = scale; }

Q_SIGNALS:
    void accepted(const QString &result); // the stored number's decimal text or the text as it is
    void cancelled();

private:
    Kind m_kind;
    qint64 m_scale = 1;
    QLineEdit *m_number = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

// `onResult` runs only for a number that parsed (an optional sign, white space
// around) and whose stored value, the number times `scale`, fits an int; it gets
// that stored value. Anything else keeps the dialog open, as text does.
SettingsEditDialog *editInt(QWidget *context, qint64 value, const QString &title, const QString &unit,
                            std::function<void(int stored)> onResult, qint64 scale = 1);
// Minutes typed, seconds stored.
SettingsEditDialog *editMinutes(QWidget *context, qint64 minutes, const QString &title,
                                std::function<void(int seconds)> onResult);
// Any text, the empty one included.
SettingsEditDialog *editText(QWidget *context, const QString &text, const QString &title,
                             std::function<void(QString)> onResult);
