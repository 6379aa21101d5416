#pragma once

// Which of the player page's side panels are open: the queue, the notes or the
// camera. Opening one by its button closes the other two; a spoken command opens
// the camera and leaves the others as they are. Only the queue's wish is kept in
// the settings, so only it starts from a stored value. Pure.
class SidePanels
{
public:
    bool queueOpen() const { return m_queue; }
    bool notesOpen() const { return m_notes; }
    bool cameraOpen() const { return m_camera; }

    // The stored wish, once read.
    void setQueueOpen(bool open) { m_queue = open; }
    void toggleQueue();
    void toggleNotes();
    void toggleCamera();
    // False when the camera was open already.
    bool openCamera();

    // The notes panel shows while open over a video.
    bool notesShown(bool hasVideo) const { return m_notes && hasVideo; }
    // The camera panel is made once the page shows (it reads that window's texts)
    // and only where the program has a camera panel to give.
    bool cameraShown(bool mounted, bool hasCamera) const { return m_camera && mounted && hasCamera; }

private:
    bool m_queue = true;
    bool m_notes = false;
    bool m_camera = false;
};
