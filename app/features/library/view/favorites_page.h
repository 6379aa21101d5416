#pragma once

#include "library_page.h"

class StreamErrorView;
class VideoListArea;

// The active profile's favourite videos, newest update first; no editing.
// Opens the player on one video alone. UI thread.
class FavoritesPage : public QWidget
{
    Q_OBJECT
public:
    FavoritesPage(LibraryPageServices services, QWidget *parent);
    VideoListArea *list() const { return m_list; }
    QWidget *emptyView() const { return m_empty; }
    QWidget *errorView() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void refresh();

    LibraryPageServices m_s;
    QStackedWidget *m_body;
    QWidget *m_empty;
    VideoListArea *m_list;
    StreamErrorView *m_error;
    bool m_wide = false;
};
