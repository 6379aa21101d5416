/*
 * Holds the current recording mode in memory and mirrors it to the settings. The constructor's
 * asynchronous read and set() both end in apply(), which changes the value and signals it.
 */
#include "record_mode.h"

#include "features/settings/model/settings_repository.h"

#include "core/log.h"
#include "l10n/app_localizations.h"

RecordModeNotifier::RecordModeNotifier(SettingsRepository *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    if (!m_settings)
        return;
    m_settings->getRecordMode().then(this, [this](const DbResult<RecordMode> &stored) {
        // A read that finishes late must not undo a choice; a failed one leaves the mode as it is.
        if (stored.ok() && !m_setByUser)
            apply(stored.value());
    });
}

QFuture<void> RecordModeNotifier::set(RecordMode mode)
{
    m_setByUser = true;
    apply(mode);
    if (!m_settings)
        return QtFuture::makeReadyFuture();
    return m_settings->setRecordMode(mode).then(this, [](const DbStatus &status) {
        if (!status.ok())
            palvoLog("CamRec", QStringLiteral("record_mode not stored: ") + status.error().message);
    });
}

void RecordModeNotifier::apply(RecordMode mode)
{
    // Choosing the current mode again signals nothing, though set() still stores it.
    if (mode == m_value)
        return;
    m_value = mode;
    Q_EMIT changed(mode);
}

QString recordModeLabel(const AppLocalizations &t, RecordMode mode)
{
    switch (mode) {
    case RecordMode::videoOnly:
        return t.rm1();
    case RecordMode::videoWithAudio:
        return t.rm2();
    case RecordMode::audioOnly:
        return t.rm3();
    }
    return t.rm1();
}
