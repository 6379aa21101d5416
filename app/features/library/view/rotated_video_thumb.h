#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class ThumbnailImages;
class VideoRotationsStream;

// A video's thumbnail turned clockwise by the quarter turns stored for it, or
// the given placeholder when there is no picture (no path, file gone, not an
// image). Follows only this video's entry of the rotation map. The file is
// checked and decoded off the UI thread, by the given `ThumbnailImages` (a
// private one where none is given); a cached picture shows at once. UI thread.
class RotatedVideoThumb : public QWidget
{
    Q_OBJECT
public:
    RotatedVideoThumb(qint64 videoId, std::optional<QString> thumbnailPath, QWidget *placeholder,
                      VideoRotationsStream *rotations, ThumbnailImages *images = nullptr, QWidget *parent = nullptr);

    void setThumbnailPath(std::optional<QString> path);
    int quarterTurns() const { return m_turns; }
    bool showsPlaceholder() const { return m_image.isNull(); }

Q_SIGNALS:
    // A look at the file has ended (the picture may be the placeholder still).
    void pictureLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void showPicture(const QImage &image);
    void readRotation();
    ThumbnailImages *images();

    qint64 m_videoId;
    std::optional<QString> m_path;
    QWidget *m_placeholder;
    QPointer<VideoRotationsStream> m_rotations;
    QImage m_image;
    QPointer<ThumbnailImages> m_images;
    quint64 m_loads = 0; // the latest look wins
    int m_turns = 0;
};
