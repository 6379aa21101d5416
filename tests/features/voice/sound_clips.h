#pragma once

// Sound for the microphone's file source, made at test time: 16 kHz mono
// 16-bit WAV files of music (ffmpeg) and of speech (espeak-ng and sox).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace SoundClips {

inline bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A chord with a beat on it: loud enough for every 10 ms to count as sound,
// and never the same level twice in a row.
inline QString music(const QDir &dir, int seconds)
{
    const QString out = dir.filePath(QStringLiteral("music_%1s.wav").arg(seconds));
    const QString chord = QStringLiteral(
        "aevalsrc='(0.22*sin(2*PI*220*t)+0.18*sin(2*PI*277.18*t)+0.18*sin(2*PI*329.63*t)+0.1*sin(2*PI*55*t))"
        "*(0.35+0.65*abs(sin(2*PI*2*t)))':s=16000:d=%1")
                              .arg(seconds);
    const bool made = run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                     chord, QStringLiteral("-ac"), QStringLiteral("1"),
                                                     QStringLiteral("-ar"), QStringLiteral("16000"),
                                                     QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), out});
    return made ? out : QString();
}

inline QString silence(const QDir &dir, int seconds)
{
    const QString out = dir.filePath(QStringLiteral("silence_%1s.wav").arg(seconds));
    const bool made = run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                  QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                  QStringLiteral("16"), out, QStringLiteral("trim"), QStringLiteral("0"),
                                                  QString::number(seconds)});
    return made ? out : QString();
}

// `text` spoken by espeak-ng in `voice`, padded by `padBefore`/`padAfter`
// seconds of silence and played `times` times.
inline QString speech(const QDir &dir, const QString &name, const QString &voice, const QString &text, int times = 1,
                      double padBefore = 0.3, double padAfter = 0.5)
{
    const QString raw = dir.filePath(name + QStringLiteral("_raw.wav"));
    const QString out = dir.filePath(name + QStringLiteral(".wav"));
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("140"),
                                           QStringLiteral("-w"), raw, text}))
        return {};
    QStringList effects{QStringLiteral("pad"), QString::number(padBefore), QString::number(padAfter)};
    if (times > 1)
        effects << QStringLiteral("repeat") << QString::number(times - 1);
    const bool made = run(QStringLiteral("sox"), QStringList{raw, QStringLiteral("-r"), QStringLiteral("16000"),
                                                             QStringLiteral("-c"), QStringLiteral("1"),
                                                             QStringLiteral("-b"), QStringLiteral("16"), out}
                                                     + effects);
    QFile::remove(raw);
    return made ? out : QString();
}

} // namespace SoundClips
