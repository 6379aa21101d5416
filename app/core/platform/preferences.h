#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// Per-device key-value preferences (string values), outside any account database.
class Preferences
{
public:
    virtual ~Preferences() = default;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// Preferences in an INI file; by default the user's configuration folder.
class QtPreferences : public Preferences
{
public:
    explicit QtPreferences(const QString &filePath = defaultFilePath());
    ~QtPreferences() override;

    static QString defaultFilePath();

    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

// Preferences held in memory, for tests and for runs without a writable home.
class MemoryPreferences : public Preferences
{
public:
    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    QHash<QString, QString> m_values;
};
