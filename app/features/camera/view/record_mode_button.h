#pragma once

#include "features/settings/model/setting_enums.h"

#include "core/icons/palvo_icon.h"
#include "core/widgets/sheet.h" // sheetBarrier() converts its QPointer inline

#include <QPointer>
#include <QToolButton>

class CameraRecorderNotifier;
class QRadioButton;
class RecordModeNotifier;

// The mode's icon: camera, film or microphone.
PalvoIcon recordModeIcon(RecordMode mode);

// "How to record", a bottom sheet: one choice per mode with its icon, title and
// description, the current one selected; a choice closes the sheet with that
// mode. UI thread.
class RecordModeSheet : public QWidget
{
    Q_OBJECT
public:
    explicit RecordModeSheet(RecordMode current, QWidget *parent = nullptr);
    QList<QRadioButton *> choices() const { return m_choices; }
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

Q_SIGNALS:
    void chosen(RecordMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QRadioButton *> m_choices;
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
    SheetBarrier *sheetBarrier() const { return m_barrier; }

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
    QPointer<SheetBarrier> m_barrier;
};
