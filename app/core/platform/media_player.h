#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The media engine behind the player and the thumbnail maker. Lives on the UI
// thread; every report arrives there. Positions are whole milliseconds.
class MediaPlayer : public QObject
{
    Q_OBJECT

public:
    // Empty error text: the media opened.
    using OpenDone = std::function<void(const QString &error)>;

    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Replaces the open media; playback starts at once (at startMs when given).
    // done runs once, when the media opened or failed to (also when a later open
    // replaced this one before it loaded).
    virtual void open(const QString &source, std::optional<qint64> startMs, OpenDone done) = 0;
    // As open(), while where it starts and at what rate are not known yet: an
    // engine that can reads the media meanwhile and starts it at startHeld().
    // A later open or stop drops the wait. By default it opens at startHeld().
    virtual void openHeld(const QString &source, OpenDone done);
    // The held media starts playing, at startMs when given, at `rate`; nothing
    // when no open is held.
    virtual void startHeld(std::optional<qint64> startMs, double rate);
    virtual void play() = 0;
    virtual void pause() = 0;
    // Lands on the first frame at or after the target.
    virtual void seek(qint64 positionMs) = 0;
    virtual void setRate(double rate) = 0;
    // 0 to 100.
    virtual void setVolume(double volume) = 0;
    // An engine-specific property ("hwdec" and the like); failures are ignored.
    virtual void setProperty(const QString &name, const QString &value) = 0;
    // Unloads the media.
    virtual void stop() = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void completedChanged(bool completed);
    // 0 while the media has no picture.
    void widthChanged(int width);
    void heightChanged(int height);

private:
    struct Held
    {
        QString source;
        OpenDone done;
    };
    std::optional<Held> m_held; // the default openHeld()'s, until startHeld()
};
