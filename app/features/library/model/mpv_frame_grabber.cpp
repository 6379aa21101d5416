/*
 * Takes still pictures from media files with a paused mpv instance that has no video or audio
 * output. A caller opens a file, waits for its first frame, seeks and then asks for a screenshot,
 * all on one handle. Failed commands throw, whereas a screenshot that cannot be had comes back as
 * an empty array. Nothing here waits for a seek to land, so the caller has to leave time before
 * the screenshot.
 */
#include "mpv_frame_grabber.h"

#include "core/media/mpv_library.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>

#include <clocale>
#include <stdexcept>

namespace {

class MpvFrameGrabber final : public FrameGrabber
{
public:
    MpvFrameGrabber(const MpvApi *api, QSize size) : m_api(api)
    {
        m_handle = m_api->create();
        if (!m_handle)
            throw std::runtime_error("mpv_create failed");
        // A size of 320 by 240 becomes "320x240".
        const QByteArray geometry = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        // Options go in before initialize, because mpv reads some of them, such as config, only
        // while starting up.
        option("vo", "null");
        option("ao", "null");
        option("pause", "yes");
        option("hwdec", "auto-safe");
        option("geometry", geometry.constData());
        option("terminal", "no");
        option("config", "no");
        option("screenshot-format", "jpg");
        if (m_api->initialize(m_handle) < 0) {
            // The destructor does not run when a constructor throws, so the handle has to be
            // released here.
            m_api->terminate_destroy(m_handle);
            throw std::runtime_error("mpv_initialize failed");
        }
    }
    ~MpvFrameGrabber() override { m_api->terminate_destroy(m_handle); }

    // loadfile only queues the load: success here does not mean the file is playable. A bad file
    // shows up later as an end-file event in waitForFirstFrame.
    void open(const QString &path) override
    {
        const QByteArray file = path.toUtf8();
        const char *args[] = {"loadfile", file.constData(), nullptr};
        check(m_api->command(m_handle, args), "loadfile");
    }

    // Answers a null string once a frame is ready, otherwise the reason as text. Throws
    // UnplayableFile only when the file itself is to blame.
    QString waitForFirstFrame(int timeoutMs) override
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // mpv takes seconds, so 2500 ms left becomes 2.5. Unrelated events, and the empty one
            // given on a timeout, just lead back to the deadline check.
            const mpv_event *event = m_api->wait_event(m_handle, double(deadline.remainingTime()) / 1000.0);
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART)
                return QString();
            if (event->event_id == MPV_EVENT_END_FILE) {
                const auto *end = static_cast<const mpv_event_end_file *>(event->data);
                const QString why = QStringLiteral("file ended: ") + QString::fromUtf8(m_api->error_string(end->error));
                if (givenUp(*end))
                    throw UnplayableFile(why.toStdString());
                return why;
            }
        }
        return QStringLiteral("timed out");
    }

    void seek(double seconds) override
    {
        const QByteArray target = QByteArray::number(seconds);
        // "exact" decodes up to the requested time instead of stopping at a nearby keyframe.
        const char *args[] = {"seek", target.constData(), "absolute+exact", nullptr};
        check(m_api->command(m_handle, args), "seek");
    }

    QByteArray screenshotJpeg() override
    {
        // The command goes through the node interface because screenshot-raw returns its pixels in
        // the result. The argument nodes live on the stack, which is enough as the call is
        // synchronous.
        mpv_node arg{};
        mpv_node items[2];
        items[0].format = MPV_FORMAT_STRING;
        items[0].u.string = const_cast<char *>("screenshot-raw");
        items[1].format = MPV_FORMAT_STRING;
        items[1].u.string = const_cast<char *>("video");
        mpv_node_list list{2, items, nullptr};
        arg.format = MPV_FORMAT_NODE_ARRAY;
        arg.u.list = &list;
        mpv_node result{};
        if (m_api->command_node(m_handle, &arg, &result) < 0)
            return QByteArray(); // no picture (audio only, nothing decoded)
        // encode must finish before the free: it reads pixels that mpv owns and returns bytes of
        // its own.
        QByteArray jpeg = encode(result);
        m_api->free_node_contents(&result);
        return jpeg;
    }

private:
    // The file's own fault: it ended before its first frame, or it could not be
    // read as media at all.
    static bool givenUp(const mpv_event_end_file &end)
    {
        if (end.reason == MPV_END_FILE_REASON_EOF)
            return true;
        // Only these errors count against the file; other errors are returned as text, so the file
        // is not reported as unplayable.
        return end.reason == MPV_END_FILE_REASON_ERROR
               && (end.error == MPV_ERROR_LOADING_FAILED || end.error == MPV_ERROR_UNKNOWN_FORMAT
                   || end.error == MPV_ERROR_NOTHING_TO_PLAY);
    }

    static QByteArray encode(const mpv_node &result)
    {
        if (result.format != MPV_FORMAT_NODE_MAP)
            return QByteArray();
        qint64 w = 0, h = 0, stride = 0;
        const mpv_byte_array *data = nullptr;
        QByteArray format;
        const mpv_node_list *map = result.u.list;
        // Entries are matched by name, so their order does not matter, and the format is checked
        // before the matching union member is read.
        for (int i = 0; i < map->num; ++i) {
            const QByteArray key(map->keys[i]);
            const mpv_node &v = map->values[i];
            if (key == "w" && v.format == MPV_FORMAT_INT64)
                w = v.u.int64;
            else if (key == "h" && v.format == MPV_FORMAT_INT64)
                h = v.u.int64;
            else if (key == "stride" && v.format == MPV_FORMAT_INT64)
                stride = v.u.int64;
            else if (key == "format" && v.format == MPV_FORMAT_STRING)
                format = v.u.string;
            else if (key == "data" && v.format == MPV_FORMAT_BYTE_ARRAY)
                data = v.u.ba;
        }
        // Four bytes per pixel: a 320x240 picture needs a stride of at least 1280 and, at that
        // stride, 307200 bytes of data. Anything smaller would let QImage read past the buffer.
        if (!data || w <= 0 || h <= 0 || stride < w * 4 || qint64(data->size) < stride * h)
            return QByteArray();
        if (format != "bgr0" && format != "bgra")
            return QByteArray();
        // Format_RGB32 matches the bgr0 byte order on little-endian machines and ignores the
        // fourth byte. The image wraps the buffer without copying it.
        const QImage image(static_cast<const uchar *>(data->data), int(w), int(h), int(stride), QImage::Format_RGB32);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return out;
    }

    void option(const char *name, const char *value) { m_api->set_option_string(m_handle, name, value); }
    void check(int code, const char *what) const
    {
        if (code < 0)
            throw std::runtime_error(std::string(what) + ": " + m_api->error_string(code));
    }

    const MpvApi *m_api;
    mpv_handle *m_handle = nullptr;
};

} // namespace

std::unique_ptr<FrameGrabber> makeMpvFrameGrabber(QSize size)
{
    const MpvApi *api = MpvLibrary::api();
    if (!api)
        throw std::runtime_error(MpvLibrary::error().toStdString());
    // libmpv refuses to start under any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    return std::make_unique<MpvFrameGrabber>(api, size);
}
