#pragma once

#include "core/widgets/kit_services.h"
#include "core/widgets/make_label.h"

#include <QLabel>

class SettingsRepository;
class QWidget;

// The kit's help-seen flags over the repository.
class SettingsHelpSeenStore : public HelpSeenStore
{
    Q_OBJECT
public:
    explicit SettingsHelpSeenStore(SettingsRepository &settings, QObject *parent = nullptr)
        : HelpSeenStore(parent), m_settings(settings)
    {
    }
    void getHelpSeen(const QString &key, std::function<void(bool seen)> done) override; // false when unreadable
    void setHelpSeen(const QString &key, StoreDone done) override;

private:
    SettingsRepository &m_settings;
};

// A section's bold title over its cards.
inline QLabel *sectionTitle(QWidget *parent)
{
    return makeLabel(parent, {}, {.style = QStringLiteral("font-weight: bold;"), .wrap = false, .format = Qt::AutoText});
}
