/*
 * Acts as a recorder with no cameras: loading reports an error state through setState, and
 * selecting completes without effect.
 */
#include "camera_recorder_seam.h"

QFuture<void> CameraRecorderSeam::loadCameraList()
{
    // A refresh during a recording must not replace that state with an error.
    if (m_state.status != CameraStatus::recording)
        setState({CameraStatus::error, QStringLiteral("palvo:err:no_camera"), {}, 0});
    return QtFuture::makeReadyFuture();
}

QFuture<void> CameraRecorderSeam::selectCameraByName(const QString &name)
{
    Q_UNUSED(name); // the null form lists no camera, so no name is known
    return QtFuture::makeReadyFuture();
}

void CameraRecorderSeam::setState(CameraRecorderState state)
{
    // Equal states emit nothing, so loading twice signals the error once.
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed(m_state);
}
