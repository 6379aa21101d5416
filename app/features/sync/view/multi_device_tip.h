#pragma once

#include <QDialog>
#include <QFuture>

class QCheckBox;
class QStackedLayout;
class SettingsRepository;

// Tells once, after videos were added, that the same library is on the
// family's other devices. Seen is stored only by a choice that says so.
class MultiDeviceTip : public QDialog
{
    Q_OBJECT
public:
    // Reads the seen flag; shows the tip when it is not set and `context`
    // still lives. Finishes when the tip closes, or at once.
    static QFuture<void> showIfFirstUpload(QWidget *context, SettingsRepository &settings);

    MultiDeviceTip(SettingsRepository &settings, QWidget *parent);
    bool isExplanationShown() const;
    QCheckBox *doNotShowAgain() const { return m_again; }

    void knewThat();
    void showExplanation();
    void gotIt();

private:
    void closeTip(bool markSeen);

    SettingsRepository &m_settings;
    QStackedLayout *m_faces;
    QCheckBox *m_again;
    bool m_closing = false;
};
