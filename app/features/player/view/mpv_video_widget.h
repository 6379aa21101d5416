#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QTransform>
#include <QPointer>
#include <QWidget>

#include <memory>

class MpvMediaPlayer;
class MpvGlSurface;
struct mpv_render_context;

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
};

// The picture of one MpvMediaPlayer: fit inside (or covering, cropped), black
// fill, centred, turned and mirrored when drawing. By default uses libmpv's OpenGL
// render API in a GL surface where OpenGL runs on a GPU, its software renderer
// otherwise. Lives on the UI thread; libmpv's update callback only schedules a
// repaint. Destroy it before the player it draws.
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
    QSize videoSize() const { return m_videoSize; }
    bool usesOpenGL() const { return m_gl != nullptr; }
    PictureTransform transform() const;
    // What the view shows now, drawn afresh.
    QImage grabFrame();

Q_SIGNALS:
    // A frame of the media reached the screen.
    void frameShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setVideoSize(QSize size);
    void createSoftwareContext();
    void adoptSoftwareContext(mpv_render_context *context);
    void freeSoftwareContext();
    static void onSoftwareUpdate(void *self);

    QPointer<MpvMediaPlayer> m_player;
    MpvGlSurface *m_gl = nullptr;
    mpv_render_context *m_sw = nullptr;
    QFutureWatcher<mpv_render_context *> m_swMaking; // made off the UI thread; the player holds its requests meanwhile
    bool m_swPending = false;
    QImage m_swFrame;
    bool m_swHasFrame = false; // libmpv has delivered a frame to the software renderer
    QSize m_videoSize;
    int m_rotation = 0;
    bool m_mirrored = false;
    PictureFill m_fill = PictureFill::fit;
};
