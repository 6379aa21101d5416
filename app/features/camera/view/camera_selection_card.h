#pragma once

#include "features/camera/model/camera_recorder.h"

#include <QWidget>

#include <functional>

class AppLocalizations;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The camera for recording: once shown it asks the recorder to list the
// cameras, then draws the recorder's state: its failure with a retry, a
// spinner while no camera is listed, or one row per camera. UI thread.
class CameraSelectionCard : public QWidget
{
    Q_OBJECT
public:
    explicit CameraSelectionCard(CameraChoice &recorder, QWidget *parent = nullptr);
    // Makes a card over `recorder` under the parent it is given (the practice section's).
    static std::function<QWidget *(QWidget *parent)> maker(CameraChoice &recorder);

    QList<QRadioButton *> cameraRows() const { return m_rows; }
    QPushButton *retryButton() const { return m_retry; }
    QLabel *messageTitle() const { return m_title; }
    QLabel *messageDetail() const { return m_detail; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();

    CameraChoice &m_recorder;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
    QList<QRadioButton *> m_rows;
    QPushButton *m_retry = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
};

// The row title for a camera's lens direction.
QString friendlyCameraName(const AppLocalizations &t, CameraLensDirection direction);
