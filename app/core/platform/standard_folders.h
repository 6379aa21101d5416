/*
 * Lets code ask for folders through an interface, so that tests can swap the user's real folders
 * for fixed ones. The fixed variant only joins strings and creates no folder.
 */
#pragma once

#include <QString>

// The user's standard folders.
class StandardFolders
{
public:
    virtual ~StandardFolders() = default;
    virtual QString applicationSupport() const = 0; // per-user application data
    virtual QString temporary() const = 0;
    virtual QString documents() const = 0;
    virtual QString downloads() const = 0;
    virtual QString home() const = 0;
};

class QtStandardFolders : public StandardFolders
{
public:
    QString applicationSupport() const override;
    QString temporary() const override;
    QString documents() const override;
    QString downloads() const override;
    QString home() const override;
};

// Every folder under one root, for tests.
class FixedStandardFolders : public StandardFolders
{
public:
    // The root should have no trailing slash: "/tmp/t" gives "/tmp/t/support" and
    // "/tmp/t/downloads".
    explicit FixedStandardFolders(QString root) : m_root(std::move(root)) {}
    QString applicationSupport() const override { return m_root + QLatin1String("/support"); }
    QString temporary() const override { return m_root + QLatin1String("/tmp"); }
    QString documents() const override { return m_root + QLatin1String("/documents"); }
    QString downloads() const override { return m_root + QLatin1String("/downloads"); }
    // Home is the root itself, so the other folders lie inside it, as they usually do for a real
    // user.
    QString home() const override { return m_root; }

private:
    QString m_root;
};
