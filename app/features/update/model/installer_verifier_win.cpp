/*
 * Accepts a file only when WinVerifyTrust reports success for it, with revocation checked along
 * the whole chain and no dialog shown.
 */
#include "installer_verifier.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

InstallerCheck verifyUnpublishedInstaller(const QString &path)
{
    // Has to outlive both calls below, because fileInfo keeps a bare pointer into it.
    const std::wstring file = path.toStdWString();
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verify call leaves state behind that this second call frees, after a failure as well.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (status != ERROR_SUCCESS)
        return {false, QStringLiteral("the installer has no valid signature")};
    return {true, {}};
}
