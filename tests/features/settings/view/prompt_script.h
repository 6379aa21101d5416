#pragma once

#include "features/settings/view/settings_tiles.h"

#include <QStringList>

// Scripted answers for the settings page's prompts, with a record of what was asked.
struct PromptScript
{
    bool gate = true;
    std::optional<QString> pin;
    bool confirm = true;
    QStringList asked;
    QStringList messages; // "text|ms", or "text|toast" for the PIN's toast

    SettingsPrompts prompts()
    {
        SettingsPrompts p;
        p.gate = [this](QWidget *, std::function<void(bool)> done) { asked << "gate"; done(gate); };
        p.keypad = [this](QWidget *, std::function<void(std::optional<QString>)> done) { asked << "keypad"; done(pin); };
        p.confirm = [this](QWidget *, const QString &title, const QString &, const QString &, std::function<void(bool)> done) {
            asked << "confirm:" + title;
            done(confirm);
        };
        p.message = [this](QWidget *, const QString &text, int ms) { messages << QStringLiteral("%1|%2").arg(text).arg(ms); };
        p.pinToast = [this](QWidget *, const QString &text) { messages << text + QStringLiteral("|toast"); };
        return p;
    }
};
