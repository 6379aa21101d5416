#pragma once

#include "core/db/rows.h"
#include "core/icons/palvo_icon.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class PalvoIconView;
class PlaylistStreams;
class QLabel;
class ThumbnailImages;
class VideoRotationsStream;

// The light picture background and the dark text colour derived from a
// playlist's colour; hue, saturation and alpha are kept.
QColor mountTintColor(const QColor &color);
QColor mountTextColor(const QColor &color);

// The picture window of a card: a white rounded box whose child fills it.
class TileWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TileWindow(QWidget *parent = nullptr);
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QWidget *m_content = nullptr;
};

// A filled placeholder with a centred icon.
class TilePlaceholder : public QWidget
{
    Q_OBJECT
public:
    TilePlaceholder(const QColor &fill, PalvoIcon icon, double iconSize, QWidget *parent = nullptr);
    QColor fill() const { return m_fill; }
    PalvoIconView *icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QColor m_fill;
    PalvoIconView *m_icon;
};

// Base of both cards: a pressed slab in colour c around a column.
class TileCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kActionRoom = 37;
    QColor baseColor() const { return m_color; }

Q_SIGNALS:
    void opened();

protected:
    TileCard(const QColor &color, QWidget *parent);
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void setColor(const QColor &color);
    class QVBoxLayout *column() const { return m_column; }
    QLabel *makeCount(QWidget *parent) const;

private:
    QColor m_color;
    QVBoxLayout *m_column;
    bool m_pressed = false;
};

// One playlist's card: its first video's picture, name, count and, when
// editable, rename and delete wells (or their empty room when none is given).
class PlaylistTile : public TileCard
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> rename;
        std::function<void()> remove;
    };
    PlaylistTile(const Playlist &playlist, bool editable, Actions actions, PlaylistStreams &streams,
                 VideoRotationsStream *rotations, ThumbnailImages *images, QWidget *parent = nullptr);

    const Playlist &playlist() const { return m_playlist; }
    TileWindow *window() const { return m_window; }
    QLabel *countLabel() const { return m_count; }
    QWidget *actionBar() const { return m_actions; } // the bar, its empty room, or null

private:
    void showFirstVideo();
    void showCount();

    Playlist m_playlist;
    PlaylistStreams &m_streams;
    QPointer<VideoRotationsStream> m_rotations;
    QPointer<ThumbnailImages> m_images;
    TileWindow *m_window;
    QLabel *m_count;
    QWidget *m_actions = nullptr;
    std::optional<qint64> m_shownVideo;
};

// The fixed card in front of the grid that opens the favourites.
class FavoritesTile : public TileCard
{
    Q_OBJECT
public:
    FavoritesTile(int count, bool reserveActionRoom, QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return m_countValue; }
    TileWindow *window() const { return m_window; }
    QLabel *countLabel() const { return m_count; }
    QWidget *actionRoom() const { return m_room; }

private:
    int m_countValue = -1;
    TileWindow *m_window;
    QLabel *m_count;
    QWidget *m_room = nullptr;
    int m_nameIndex = 0;
};
