/*
 * Takes the launch arguments as checked UTF-8 and picks the first one as the link.
 */
#include "launch_arguments.h"

#include <QStringDecoder>

std::vector<std::string> launchArgumentsUtf8(int argc, const char *const *argv)
{
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        // The empty text keeps the later arguments in their positions.
        out.push_back(decoder.hasError() ? std::string() : bytes.toStdString());
    }
    return out;
}

std::string launchLink(const std::vector<std::string> &arguments)
{
    return arguments.empty() ? std::string() : arguments.front();
}
