#pragma once

#include "features/settings/model/setting_enums.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <QToolButton>

class CameraRecorderNotifier;
class QRadioButton;
class RecordModeNotifier;

// "How to record": one choice per mode with its icon, title and description; a
// choice closes the sheet with that mode. UI thread.
class RecordModeSheet : public QDialog
{
    Q_OBJECT
public:
    RecordModeSheet(RecordMode current, QWidget *parent = nullptr);
    QList<QRadioButton *> choices() const { return m_choices; }
    std::optional<RecordMode> chosen() const { return m_chosen; }

private:
    QList<QRadioButton *> m_choices;
    std::optional<RecordMode> m_chosen;
};

// The current mode's icon with a small cycle badge; off while a take runs. A
// different mode from its sheet is stored, then applied to the recorder.
class RecordModeButton : public QToolButton
{
    Q_OBJECT
public:
    RecordModeButton(CameraRecorderNotifier &recorder, RecordModeNotifier &mode, int iconSize,
                     QWidget *parent = nullptr);
    RecordModeSheet *sheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void openSheet();

    CameraRecorderNotifier &m_recorder;
    RecordModeNotifier &m_mode;
    int m_iconSize;
    QPointer<RecordModeSheet> m_sheet;
};
