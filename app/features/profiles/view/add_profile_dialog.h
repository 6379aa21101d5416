#pragma once

#include "features/profiles/model/profile_actions.h"

#include "core/widgets/dialog_card.h"

#include <QList>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// The add and edit dialog: name, one of the eight colours, one of the 64 icons.
// A blank name shows the error and keeps it open. Editing changes only those
// three. UI thread.
class AddProfileDialog : public DialogCard
{
    Q_OBJECT
public:
    AddProfileDialog(AppDatabase &db, ProfilePushSink *push, std::optional<Profile> editing, QWidget *parent);

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString errorText() const;
    void selectColor(int index);
    void selectIcon(int index);

Q_SIGNALS:
    void finished(bool saved);

private:
    void save();
    void paintIconsInTheChosenColour();

    AppDatabase &m_db;
    ProfilePushSink *m_push;
    std::optional<Profile> m_editing;
    QString m_shownName; // what the name field first held
    QLineEdit *m_name;
    QLabel *m_error;
    QButtonGroup *m_colors;
    QButtonGroup *m_icons;
    QPushButton *m_save;
    QPushButton *m_cancel;
    qint64 m_color;
    QString m_avatar;
    bool m_saving = false;
};

// Opens the dialog over `context`'s window; `done` gets whether it saved.
AddProfileDialog *showEditProfileDialog(QWidget *context, AppDatabase &db, ProfilePushSink *push,
                                        std::optional<Profile> editing, std::function<void(bool)> done = {});
