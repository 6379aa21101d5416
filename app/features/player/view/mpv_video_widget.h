#pragma once

#include <QImage>
#include <QTransform>
#include <QPointer>
#include <QWidget>

#include <memory>

class MpvMediaPlayer;
class MpvGlSurface;
class MpvSoftwareRenderer;

// How a picture meets its box: whole inside it, or covering it and cropped.
enum class PictureFill { fit, cover };

// Where a picture of `videoSize` lands in a box of `box`, turned by `rotation`
// quarter turns clockwise and then mirrored left to right; pure geometry.
struct PictureTransform
{
    QRectF shown;      // the turned picture, fitted (or covering) and centred
    QSizeF frame;      // the unturned frame that is drawn into `shown`
    QTransform toBox;  // maps the frame (0,0 .. frame) onto `shown`

    static PictureTransform compute(const QSizeF &box, const QSize &videoSize, int rotation, bool mirrored,
                                    PictureFill fill = PictureFill::fit);
    // `shown` in device pixels (through `device`), its edges on whole pixels: a
    // frame of that size is copied, not scaled.
    QRect onPixels(const QTransform &device) const;
};

// The picture of one MpvMediaPlayer: fit inside (or covering, cropped), black
// fill, centred, turned (by the stream's own turn and the family's) and mirrored
// when drawing. By default uses libmpv's OpenGL render API in a GL surface where
// OpenGL runs on a GPU, its software renderer on a thread of its own otherwise.
// Lives on the UI thread; it only paints what the renderer hands over. Destroy it
// before the player it draws.
class MpvVideoWidget : public QWidget
{
    Q_OBJECT

public:
    // openGL: OpenGL wherever a context can be made, even a software rasterizer.
    enum class Renderer { automatic, software, openGL };

    explicit MpvVideoWidget(MpvMediaPlayer *player, QWidget *parent = nullptr,
                            Renderer renderer = Renderer::automatic);
    ~MpvVideoWidget() override;

    void setRotation(int quarterTurns);
    void setMirrored(bool mirrored);
    void setFill(PictureFill fill);
    int rotation() const { return m_rotation; }
    bool mirrored() const { return m_mirrored; }
    PictureFill fill() const { return m_fill; }
    QSize videoSize() const { return m_videoSize; } // upright
    int streamTurns() const { return m_streamTurns; }
    bool usesOpenGL() const { return m_gl != nullptr; }
    PictureTransform transform() const;
    // What the view shows now, drawn afresh.
    QImage grabFrame();

    // The software path's last painted frame: where it went in device pixels, the
    // size of the image drawn there, and whether it was copied as it is (not
    // scaled, turned or mirrored while painting).
    struct Drawn
    {
        QRect pixels;
        QSize image;
        bool copied = false;
    };
    Drawn lastDrawn() const { return m_drawn; }

Q_SIGNALS:
    // A frame of the media reached the screen (the software path tells each frame once).
    void frameShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setVideoSize(QSize size);
    void setStreamTurns(int turns);
    void changed();
    void startSoftwareRenderer();
    void retarget();
    void retarget(const QRect &pixels);

    QPointer<MpvMediaPlayer> m_player;
    MpvGlSurface *m_gl = nullptr;
    MpvSoftwareRenderer *m_sw = nullptr;
    bool m_swPending = false; // the player holds its requests until the renderer is ready
    qint64 m_shownKey = 0;    // the software frame painted last
    Drawn m_drawn;
    QSize m_videoSize;        // upright
    int m_streamTurns = 0;    // the stream's own turn, which libmpv leaves to the view
    int m_rotation = 0;
    bool m_mirrored = false;
    PictureFill m_fill = PictureFill::fit;
};
