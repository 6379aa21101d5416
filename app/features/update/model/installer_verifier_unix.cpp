/*
 * Refuses any installer that comes without a digest, whatever its path.
 */
#include "installer_verifier.h"

InstallerCheck verifyUnpublishedInstaller(const QString &)
{
    return {false, QStringLiteral("no checksum in the version manifest")};
}
