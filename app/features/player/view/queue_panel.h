#pragma once

#include <QWidget>

#include <optional>

class PlayerController;
class Scope;

// The play queue beside the picture: the playlist's entries with the playing one
// highlighted; reorder, rename and remove unless the edit lock is on.
class PlaylistSidePanel : public QWidget
{
    Q_OBJECT

public:
    PlaylistSidePanel(Scope &scope, PlayerController &controller, std::optional<qint64> playlistId,
                      QWidget *parent = nullptr);

    // Laid over the picture (translucent) or docked; compact in a narrow landscape window.
    void setPresentation(bool translucent, bool compact);

Q_SIGNALS:
    void closeRequested();

private:
    Scope &m_scope;
    PlayerController &m_controller;
    std::optional<qint64> m_playlistId;
    bool m_translucent = false;
    bool m_compact = false;
};
