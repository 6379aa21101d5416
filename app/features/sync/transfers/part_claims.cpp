/*
 * Keeps the process-wide set of claimed paths: tryClaim() adds a path, and destroying the returned
 * Claim takes it out again.
 */
#include "part_claims.h"

PartClaims &PartClaims::instance()
{
    static PartClaims claims;
    return claims;
}

PartClaims::Claim::~Claim()
{
    PartClaims &claims = instance();
    // Removed before the signal, so a listener that claims the path at once gets it.
    claims.m_claimed.remove(m_path);
    Q_EMIT claims.released(m_path);
}

std::unique_ptr<PartClaims::Claim> PartClaims::tryClaim(const QString &partPath)
{
    if (m_claimed.contains(partPath))
        return nullptr;
    m_claimed.insert(partPath);
    return std::make_unique<Claim>(partPath);
}
