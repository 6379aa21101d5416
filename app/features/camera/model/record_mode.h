#pragma once

#include "features/settings/model/setting_enums.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <functional>

class AppLocalizations;
class SettingsRepository;

// How takes are recorded: starts as videoOnly, then follows the stored
// "record_mode" once it is read. set() changes the state first, then stores it.
// UI thread.
class RecordModeNotifier : public QObject
{
    Q_OBJECT
public:
    // Without settings (tests) the mode is kept in memory only.
    explicit RecordModeNotifier(SettingsRepository *settings, QObject *parent = nullptr);
    RecordMode value() const { return m_value; }
    QFuture<void> set(RecordMode mode);

Q_SIGNALS:
    void changed(RecordMode mode);

private:
    void apply(RecordMode mode);

    QPointer<SettingsRepository> m_settings;
    RecordMode m_value = RecordMode::videoOnly;
    bool m_setByUser = false; // a choice made before the stored one arrived wins
};

// The mode's title in the catalogue.
QString recordModeLabel(const AppLocalizations &t, RecordMode mode);
