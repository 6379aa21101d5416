#include "pages.h"

#include "blobs.h"
#include "secrets.h"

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
    static const std::regex re("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}");
    return std::regex_match(name, re) && name.find("..") == std::string::npos;
}

} // namespace

std::filesystem::path Pages::download(const std::string &name) const
{
    if (!safeFileName(name))
        return {};
    for (const auto &dir : {m_store.dir() / "downloads", m_www / "downloads"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(dir / name, ec))
            return dir / name;
    }
    return {};
}

Json Pages::versionManifest(const std::string &base) const
{
    auto text = readFile(m_manifest);
    Json manifest = text ? Json::parse(*text, nullptr, false) : Json();
    if (manifest.is_discarded() || !manifest.is_object())
        return Json();
    // "{base}" stands for the address the client reached us on.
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
    if (url.rfind(prefix, 0) == 0) {
        const auto file = download(url.substr(prefix.size()));
        if (!file.empty())
            manifest["sha256"] = sha256File(file);
    }
    return manifest;
}

void Pages::registerRoutes(HttpServer &http)
{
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
        const auto file = download(c.match(1));
        if (file.empty())
            return c.error(404, "No such file.");
        serveFile(c.req, c.res, file, "application/octet-stream");
    });
}

} // namespace palvo::service
