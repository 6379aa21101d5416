/*
 * Answers requests for a few fixed pages, the version manifest and the files under /downloads/.
 * Pages and manifest are read from disk again for each request, so a changed file shows without a
 * restart. The manifest's digest and the download route both go through openDownload, so they pick
 * the file for a name by the same rules.
 */
#include "pages.h"

#include "blobs.h"
#include "secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace palvo::service {

namespace {

std::optional<std::string> readFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool safeFileName(const std::string &name)
{
    // Up to 128 characters with no slash and no dot in front, so a name cannot leave its folder:
    // "setup-1.2.exe" passes, ".env" and "a..b" do not.
    static const std::regex re("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}");
    return std::regex_match(name, re) && name.find("..") == std::string::npos;
}

} // namespace

int Pages::openDownload(const std::string &name) const
{
    if (!safeFileName(name))
        return -1;
    // The store comes first, so a file there hides one of the same name among the program's own.
    const int fd = m_store.files().openRead("downloads/" + name);
    if (fd >= 0)
        return fd;
    // The program's own pages: not the store, but no link is followed there either.
    const int own = ::open((m_www / "downloads" / name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // O_NONBLOCK lets the open return even on a named pipe with no writer; this check then refuses
    // whatever is not a regular file.
    if (own >= 0 && (::fstat(own, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(own);
        return -1;
    }
    // The flag was needed for the open only, so the caller gets an ordinary blocking descriptor.
    if (own >= 0)
        ::fcntl(own, F_SETFL, ::fcntl(own, F_GETFL) & ~O_NONBLOCK);
    return own;
}

Json Pages::versionManifest(const std::string &base) const
{
    auto text = readFile(m_manifest);
    // With exceptions off, bad JSON gives a discarded value. That, a missing file and a non-object
    // all become null, which the route answers with 500.
    Json manifest = text ? Json::parse(*text, nullptr, false) : Json();
    if (manifest.is_discarded() || !manifest.is_object())
        return Json();
    // "{base}" stands for the service's public address.
    for (const char *key : {"downloadUrl", "fallbackZipUrl"}) {
        auto it = manifest.find(key);
        if (it != manifest.end() && it->is_string()) {
            std::string url = *it;
            if (url.rfind("{base}", 0) == 0)
                *it = base + url.substr(6);
        }
    }
    // The installer's digest lets a client check the file before it runs it.
    const std::string prefix = base + "/downloads/";
    const std::string url = manifest.value("downloadUrl", std::string());
    // Only an installer served from here gets a digest; for an address elsewhere the manifest
    // stays as written.
    if (url.rfind(prefix, 0) == 0) {
        const int fd = openDownload(url.substr(prefix.size()));
        if (fd >= 0) {
            manifest["sha256"] = sha256Fd(fd);
            ::close(fd);
        }
    }
    return manifest;
}

void Pages::registerRoutes(HttpServer &http)
{
    // The pattern allows just six names, such as "terms-fr.html", so the match can be joined to
    // the folder without a further check.
    http.get(R"(/((privacy|terms)(-en|-fr)?\.html))", Auth::None, [this](Call &c) {
        auto page = readFile(m_www / c.match(1));
        if (!page)
            return c.html(404, simplePage("Not found", ""));
        c.html(200, *page);
    });

    http.get("/yt_player.html", Auth::None, [this](Call &c) {
        auto page = readFile(m_www / "yt_player.html");
        if (!page)
            return c.html(404, simplePage("Not found", ""));
        const std::string marker = "/*PALVO_TEST_HOOKS*/false";
        // The marker is replaced in the copy in memory, and only with test hooks on; otherwise the
        // page goes out with its "false".
        if (auto at = page->find(marker); at != std::string::npos && m_testHooks)
            page->replace(at, marker.size(), "true");
        c.html(200, *page);
    });

    http.get("/version.json", Auth::None, [this](Call &c) {
        const Json manifest = versionManifest(c.base);
        if (manifest.is_null())
            return c.error(500, "The version manifest cannot be read.");
        c.json(200, manifest);
    });

    http.get(R"(/downloads/([^/]+))", Auth::None, [this](Call &c) {
        const int fd = openDownload(c.match(1));
        if (fd < 0)
            return c.error(404, "No such file.");
        serveFile(c.req, c.res, fd, "application/octet-stream");
    });
}

} // namespace palvo::service
