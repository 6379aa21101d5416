/*
 * Reads 16-bit samples out of WAV files, writes a file of English phrases, and calls a keyword
 * library through function pointers found with dlopen and dlsym. A test constructs the library
 * struct, calls init with a model file and loadTemplates with a phrase file, then hands samples to
 * feed, which collects ids and hypotheses. The pointers stay null when the library does not open,
 * so a test needs a non-null handle before calling through them.
 */
#pragma once

// The keyword library driven directly through its exports, on the speech the
// test fixture made.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdint>
#include <vector>

// The samples of a 16-bit WAV file's data chunk; empty when it has none.
inline std::vector<std::int16_t> wavSamples(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // Chunks follow the 12-byte RIFF header. The loop goes on while a whole 8-byte chunk header
    // (name and size) is still there to read.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        // Little-endian size. Going through quint8 stops bytes from 0x80 up being sign-extended:
        // 80 BB 00 00 gives 48000.
        const auto size = qsizetype(quint8(bytes[at + 4]) | quint8(bytes[at + 5]) << 8 | quint8(bytes[at + 6]) << 16 |
                                    quint32(quint8(bytes[at + 7])) << 24);
        if (bytes.mid(at, 4) == "data") {
            // A declared size larger than the file is cut to the bytes present, and an odd last
            // byte is dropped.
            std::vector<std::int16_t> out(std::size_t(qMin(size, bytes.size() - at - 8) / 2));
            memcpy(out.data(), bytes.constData() + at + 8, out.size() * 2);
            return out;
        }
        // Chunks are padded to even length, so a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

// The handle is never closed here, so a second instance on the same path in one process gets the
// same loaded library with whatever state it still holds.
struct KwsLibrary
{
    void *handle = nullptr;
    int (*init)(const char *) = nullptr;
    int (*loadTemplates)(const char *) = nullptr;
    int (*reset)() = nullptr;
    int (*push)(const std::int16_t *, int) = nullptr;
    int (*shutdown)() = nullptr;
    const char *(*lastError)() = nullptr;
    const char *(*lastHypothesis)() = nullptr;
    int (*hypothesisCount)() = nullptr;
    const char *(*hypothesis)(int) = nullptr;

    // RTLD_NOW makes an unresolved function symbol fail here, as a null handle, and not in a later
    // call.
    explicit KwsLibrary(const char *path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle)
            return;
        init = reinterpret_cast<decltype(init)>(dlsym(handle, "kws_init"));
        loadTemplates = reinterpret_cast<decltype(loadTemplates)>(dlsym(handle, "kws_load_templates"));
        reset = reinterpret_cast<decltype(reset)>(dlsym(handle, "kws_reset"));
        push = reinterpret_cast<decltype(push)>(dlsym(handle, "kws_push"));
        shutdown = reinterpret_cast<decltype(shutdown)>(dlsym(handle, "kws_shutdown"));
        lastError = reinterpret_cast<decltype(lastError)>(dlsym(handle, "kws_last_error"));
        lastHypothesis = reinterpret_cast<decltype(lastHypothesis)>(dlsym(handle, "kws_last_hypothesis"));
        hypothesisCount = reinterpret_cast<decltype(hypothesisCount)>(dlsym(handle, "kws_hypothesis_count"));
        hypothesis = reinterpret_cast<decltype(hypothesis)>(dlsym(handle, "kws_hypothesis"));
    }
    QString error() const { return lastError() ? QString::fromUtf8(lastError()) : QStringLiteral("null"); }

    // Pushes the samples in chunks of `chunk`; the ids heard and the hypothesis of
    // each utterance that ended.
    struct Heard
    {
        QList<int> ids;
        QStringList hypotheses;
    };
    // The count is taken before the first push, so hypotheses from earlier feeds are left out. A
    // negative result from push adds no id.
    Heard feed(const std::vector<std::int16_t> &samples, int chunk)
    {
        Heard heard;
        const int before = hypothesisCount();
        for (std::size_t at = 0; at < samples.size(); at += std::size_t(chunk)) {
            // The last chunk may be short: 3500 samples in chunks of 1600 go out as 1600, 1600 and
            // 300.
            const int n = int(std::min<std::size_t>(std::size_t(chunk), samples.size() - at));
            const int id = push(samples.data() + at, n);
            if (id >= 0)
                heard.ids << id;
        }
        for (int i = before; i < hypothesisCount(); ++i)
            heard.hypotheses << QString::fromUtf8(hypothesis(i));
        return heard;
    }
};

// The English test phrases: every English phrase and the wake word.
inline QString englishTemplates(const QString &folder)
{
    const QString path = QDir(folder).filePath("templates_en.txt");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // A line is id, tab, phrase and, for palvo, a tab and its phones. The destructor of f closes
    // the file on return, so the caller finds it fully written.
    f.write("0\tplay\n1\tstop\n1\tpause\n2\tagain\n2\tone more time\n3\tfaster\n3\tspeed up\n4\tslower\n"
            "4\tslow down\n5\tfrom here\n5\tmark a\n6\tto here\n6\tmark b\n7\tclear loop\n7\tcancel loop\n8\tnext\n"
            "9\tprevious\n10\trestart\n10\tbeginning\n11\tmirror\n11\tflip\n12\tnormal speed\n13\tback ten\n"
            "13\trewind ten\n14\tback twenty\n15\tback thirty\n16\tforward ten\n16\tskip ten\n17\tloop off\n"
            "18\tloop one\n19\tloop all\n20\tcamera\n21\tstart recording\n22\tstop recording\n23\tpalvo\tP AA L V OW\n");
    return path;
}
