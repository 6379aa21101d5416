#include "queue_panel.h"

PlaylistSidePanel::PlaylistSidePanel(Scope &scope, PlayerController &controller,
                                     std::optional<qint64> playlistId, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_controller(controller), m_playlistId(playlistId)
{
}

void PlaylistSidePanel::setPresentation(bool translucent, bool compact)
{
    m_translucent = translucent;
    m_compact = compact;
}
