#pragma once

#include "library_page.h"

class VideoListArea;
class VideoListBody;

// The active profile's favourite videos, newest update first; no editing.
// Opens the player on one video alone. UI thread.
class FavoritesPage : public QWidget
{
    Q_OBJECT
public:
    FavoritesPage(LibraryPageServices services, QWidget *parent);
    VideoListArea *list() const;
    QWidget *emptyView() const;
    QWidget *errorView() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void refresh();

    LibraryPageServices m_s;
    VideoListBody *m_body;
    bool m_wide = false;
};
