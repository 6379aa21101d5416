/*
 * Flips the panel flags: a toggle that opens closes the other two, one that closes opens nothing,
 * and openCamera can leave another panel open.
 */
#include "side_panels.h"

void SidePanels::toggleQueue()
{
    m_queue = !m_queue;
    if (m_queue)
        m_notes = m_camera = false;
}

void SidePanels::toggleNotes()
{
    m_notes = !m_notes;
    if (m_notes)
        m_queue = m_camera = false;
}

void SidePanels::toggleCamera()
{
    m_camera = !m_camera;
    if (m_camera)
        m_queue = m_notes = false;
}

bool SidePanels::openCamera()
{
    if (m_camera)
        return false;
    m_camera = true;
    return true;
}
