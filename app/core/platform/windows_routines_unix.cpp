// Linux (and other POSIX) equivalents of the Windows routines.
#include "windows_routines.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int g_mutexFd = -1;
std::optional<bool> g_packaged;

const char kSchemeMime[] = "x-scheme-handler/palvo";
const char kDesktopFile[] = "palvo.desktop";

QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Writes the default-handler line into mimeapps.list, keeping every other line.
// A new file in the desktop's shared folders gets the mode such files have there,
// not the owner-only one the program's own files are made with; an existing file keeps its own.
bool commitWithUsualMode(QSaveFile &file, bool existed)
{
    if (!file.commit())
        return false;
    if (!existed)
        QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                                   | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

bool writeMimeAppsDefault(const QString &path)
{
    QStringList lines;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    in.close();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    const QString entry = QLatin1String(kSchemeMime) + QLatin1Char('=') + QLatin1String(kDesktopFile);
    const QString section = QStringLiteral("[Default Applications]");
    qsizetype sectionAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == section) {
            sectionAt = i;
            break;
        }
    }
    if (sectionAt < 0) {
        if (!lines.isEmpty())
            lines << QString();
        lines << section << entry;
    } else {
        qsizetype end = sectionAt + 1;
        bool replaced = false;
        for (; end < lines.size() && !lines[end].trimmed().startsWith(QLatin1Char('[')); ++end) {
            if (lines[end].trimmed().startsWith(QLatin1String(kSchemeMime) + QLatin1Char('='))) {
                lines[end] = entry;
                replaced = true;
            }
        }
        if (!replaced)
            lines.insert(sectionAt + 1, entry);
    }

    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool existed = QFileInfo::exists(path);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return commitWithUsualMode(out, existed);
}

} // namespace

// The web engine's library exports a close() of its own that outranks the C
// library's weak one at link time, and would make the engine a dependency of this
// library; the versioned name binds the C library's.
#if defined(__linux__) && defined(__x86_64__)
__asm__(".symver close,close@GLIBC_2.2.5");
#endif

void acquireWindowsAppMutex()
{
    if (g_mutexFd >= 0)
        return;
    const QByteArray path = QFile::encodeName(windowsAppMutexLockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    g_mutexFd = fd; // kept open for the rest of the process
}

bool isWindowsAppMutexHeld()
{
    return g_mutexFd >= 0;
}

QString windowsAppMutexLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("PalvoRunning.lock"));
}

bool isProcessAlive(quint32 pid)
{
    // 0 would mean our process group and values above INT_MAX turn negative
    // (-1 broadcasts): neither names one process.
    if (pid == 0 || pid > quint32(INT_MAX))
        return false;
    const pid_t p = pid_t(pid);
    if (::kill(p, 0) != 0 && errno != EPERM)
        return false;
#ifdef Q_OS_LINUX
    // An exited child that was not reaped yet still answers kill().
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size()) {
            const char state = text.at(close + 2);
            if (state == 'Z' || state == 'X')
                return false;
        }
    }
#endif
    return true;
}

QString palvoDesktopExecLine(const QString &executablePath)
{
    // Quoting rules of desktop entries: inside double quotes escape " ` $ \ with a
    // backslash, write % as %%; then the string escape doubles every backslash.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    QString escaped;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else
            escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1String("\" %u");
}

void ensurePalvoUrlProtocol()
{
    if (isMsixPackaged())
        return;
    const QString exe = executablePath();
    if (exe.isEmpty())
        return;

    const QString appsDir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (appsDir.isEmpty() || configDir.isEmpty())
        return;

    QDir().mkpath(appsDir);
    const QString desktopPath = QDir(appsDir).filePath(QLatin1String(kDesktopFile));
    const bool existed = QFileInfo::exists(desktopPath);
    QSaveFile desktop(desktopPath);
    if (desktop.open(QIODevice::WriteOnly | QIODevice::Text)) {
        const QString text = QStringLiteral(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Palvo\n"
            "Exec=%1\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=%2;\n").arg(palvoDesktopExecLine(exe), QLatin1String(kSchemeMime));
        desktop.write(text.toUtf8());
        if (!commitWithUsualMode(desktop, existed))
            return;
    } else {
        return;
    }
    writeMimeAppsDefault(QDir(configDir).filePath(QStringLiteral("mimeapps.list")));
}

bool isMsixPackaged()
{
    if (!g_packaged)
        g_packaged = qEnvironmentVariableIsSet("FLATPAK_ID") || qEnvironmentVariableIsSet("SNAP");
    return *g_packaged;
}

std::optional<QString> StableDeviceId::raw()
{
    const QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(id).trimmed();
}

void hardExit()
{
    ::_exit(0);
}
