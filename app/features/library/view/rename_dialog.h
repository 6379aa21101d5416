#pragma once

#include "core/widgets/modal_barrier.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

// Edits a title (a video's or a playlist's) in a dialog inside the window.
// `done` receives the trimmed text, or none when cancelled or dismissed; a
// blank text keeps the dialog open.
class RenameDialog : public QWidget
{
    Q_OBJECT
public:
    static ModalBarrier *open(QWidget *context, const QString &initial,
                              std::function<void(std::optional<QString>)> done);

    QLineEdit *field() const { return m_field; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    RenameDialog(QWidget *context, const QString &initial);
    QLineEdit *m_field;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

// Centred in the window, at most 400 px wide and as tall as its content: where
// the library's small dialogs sit.
ModalBarrier::Placer centredDialogPlacer(QWidget *card);
