#pragma once

#include "http_server.h"
#include "store.h"

#include <filesystem>
#include <string>

namespace palvo::service {

// The static pages, the scripted video-site page, the version manifest and the installers.
class Pages {
public:
    Pages(std::filesystem::path www, std::filesystem::path versionManifest, const Store &store, bool testHooks)
        : m_www(std::move(www)), m_manifest(std::move(versionManifest)), m_store(store), m_testHooks(testHooks) {}
    void registerRoutes(HttpServer &http);

private:
    int openDownload(const std::string &name) const; // a descriptor, or -1 when there is none
    Json versionManifest(const std::string &base) const;

    std::filesystem::path m_www;
    std::filesystem::path m_manifest;
    const Store &m_store;
    bool m_testHooks;
};

} // namespace palvo::service
