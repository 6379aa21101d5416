#pragma once

#include "core/widgets/modal_barrier.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

// A title field of at most two lines: a long title wraps onto the second one.
// Enter confirms; no line feed gets in, typed or pasted.
class TitleField : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kLines = 2;
    explicit TitleField(const QString &text, QWidget *parent = nullptr);
    QString text() const { return toPlainText(); }
    void setText(const QString &text);
    // Lines the text takes as it wraps at the field's width.
    int wrappedLines() const;

Q_SIGNALS:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void changeEvent(QEvent *event) override;

private:
    void fitLines();
};

// Edits a title (a video's or a playlist's) in a dialog inside the window.
// `done` receives the trimmed text, or none when cancelled or dismissed; a
// blank text keeps the dialog open.
class RenameDialog : public QWidget
{
    Q_OBJECT
public:
    static ModalBarrier *open(QWidget *context, const QString &initial,
                              std::function<void(std::optional<QString>)> done);

    TitleField *field() const { return m_field; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    RenameDialog(QWidget *context, const QString &initial);
    TitleField *m_field;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

// Centred in the window, at most 400 px wide and as tall as its content: where
// the library's small dialogs sit.
ModalBarrier::Placer centredDialogPlacer(QWidget *card);
