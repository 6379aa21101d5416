/*
 * Keeps string preferences in an INI file through QSettings, or in a hash that lasts as long as
 * its object. Both forms tell an absent key, answered with nullopt, from one that holds an empty
 * string.
 */
#include "preferences.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QtPreferences::QtPreferences(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
QtPreferences::~QtPreferences() = default;

QString QtPreferences::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.ini"));
}

std::optional<QString> QtPreferences::getString(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void QtPreferences::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    // Writes the change out now, not at some later event-loop turn, and picks up what other
    // processes changed in the file.
    m_settings->sync();
}

void QtPreferences::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

std::optional<QString> MemoryPreferences::getString(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryPreferences::setString(const QString &key, const QString &value) { m_values.insert(key, value); }
void MemoryPreferences::remove(const QString &key) { m_values.remove(key); }
