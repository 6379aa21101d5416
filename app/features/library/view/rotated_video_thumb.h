#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class VideoRotationsStream;

// A video's thumbnail turned clockwise by the quarter turns stored for it, or
// the given placeholder when there is no picture (no path, file gone, not an
// image). Follows only this video's entry of the rotation map. UI thread.
class RotatedVideoThumb : public QWidget
{
    Q_OBJECT
public:
    RotatedVideoThumb(qint64 videoId, std::optional<QString> thumbnailPath, QWidget *placeholder,
                      VideoRotationsStream *rotations, QWidget *parent = nullptr);

    void setThumbnailPath(std::optional<QString> path);
    int quarterTurns() const { return m_turns; }
    bool showsPlaceholder() const { return m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void readRotation();

    qint64 m_videoId;
    std::optional<QString> m_path;
    QWidget *m_placeholder;
    QPointer<VideoRotationsStream> m_rotations;
    QImage m_image;
    int m_turns = 0;
};
