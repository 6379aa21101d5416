#pragma once

#include "features/update/model/update_check.h"
#include "features/update/model/update_download.h"

#include "core/db/app_database.h"
#include "core/scope/scope.h"

#include <functional>
#include <memory>

// The update check of one account's scope: the manifest source, the background
// value, the 24-hour records and, once started, the listener. UI thread.
class UpdateServices
{
public:
    explicit UpdateServices(AppDatabase &db);
    ~UpdateServices();

    UpdateManifestSource &source() { return m_source; }
    UpdateCheck &check() { return m_check; }

    // `host` gives the widget the dialog is shown over (none: not now);
    // `beforeHandOff` stops a recording before the installer starts.
    void startListening(std::function<QWidget *()> host,
                        std::function<void(std::function<void()>)> beforeHandOff,
                        std::function<int()> openImportDialogCount = {});
    // The dialog over `host`, for the manual check too.
    void showDialog(QWidget *host, const UpdateInfo &info, std::function<void()> closed) const;

private:
    HttpUpdateManifestSource m_source;
    UpdateCheck m_check;
    DatabaseUpdateShownRecords m_records;
    std::function<void(std::function<void()>)> m_beforeHandOff;
    std::unique_ptr<UpdateCheckListener> m_listener;
};

inline const Provider<UpdateServices> updateServicesProvider{
    [](Scope &s) { return std::make_unique<UpdateServices>(s.get(appDatabaseProvider)); }};
