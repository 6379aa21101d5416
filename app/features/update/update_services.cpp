/*
 * Ties the update check to the dialog. startListening builds the listener from the check, the
 * shown records and the callbacks it is given; when the listener wants a dialog, its callback
 * finds a host window and goes through showDialog, the same path a direct call takes.
 */
#include "update_services.h"

#include "features/update/view/update_dialog.h"

#include "core/platform/platform.h"

#include <QDir>

// m_source is declared before m_check, so it is already constructed when m_check receives it.
UpdateServices::UpdateServices(AppDatabase &db) : m_check(m_source), m_records(db) {}

UpdateServices::~UpdateServices() = default;

void UpdateServices::showDialog(QWidget *host, const UpdateInfo &info, std::function<void()> closed) const
{
    UpdateDownload::Deps deps;
    deps.temporaryFolder = Platform::isInstalled() && Platform::services().folders ? Platform::folders().temporary()
                                                                                  : QDir::tempPath();
    deps.beforeHandOff = m_beforeHandOff;
    showUpdateDialog(host, info, std::move(deps), std::move(closed));
}

void UpdateServices::startListening(std::function<QWidget *()> host,
                                    std::function<void(std::function<void()>)> beforeHandOff,
                                    std::function<int()> openImportDialogCount)
{
    // Kept as a member because showDialog copies it into each dialog's Deps, including dialogs not
    // opened by the listener.
    m_beforeHandOff = std::move(beforeHandOff);
    UpdateCheckListener::Deps deps;
    deps.check = &m_check;
    deps.records = &m_records;
    deps.openImportDialogCount = std::move(openImportDialogCount);
    deps.showDialog = [this, host = std::move(host)](const UpdateInfo &info, std::function<void()> closed) {
        QWidget *window = host ? host() : nullptr;
        // Without a window the callback returns false, and `closed` is neither passed on nor run.
        if (!window)
            return false;
        showDialog(window, info, std::move(closed));
        return true;
    };
    m_listener = std::make_unique<UpdateCheckListener>(std::move(deps));
}
