#pragma once

#include <QUrl>

// Opens an address in the system's browser or handler.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

class QtUrlLauncher : public UrlLauncher
{
public:
    bool openUrl(const QUrl &url) override;
};
