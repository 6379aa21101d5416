#pragma once

#include "core/labels/label.h"
#include "core/scope/scope.h"

#include <QObject>

class QWidget;

// The Japanese display mode of the current account. Lives in the account scope;
// the start-up sets it from the stored setting, the settings page when the user
// changes it. UI thread.
class RubyModeState : public QObject
{
    Q_OBJECT
public:
    RubyMode value() const { return m_value; }
    void set(RubyMode mode);

signals:
    void changed(RubyMode mode);

private:
    RubyMode m_value = RubyMode::kanjiWithRuby;
};

// The adult display mode: while on, every RubyLabel shows kanji only.
class AdultModeState : public QObject
{
    Q_OBJECT
public:
    bool value() const { return m_value; }
    void set(bool adult);

signals:
    void changed(bool adult);

private:
    bool m_value = false;
};

// The mode a label shows: kanji only in the adult mode, else the chosen one; an
// absent state counts as its default.
RubyMode shownRubyMode(const RubyModeState *rubyMode, const AdultModeState *adultMode);

inline const Provider<RubyModeState> rubyModeProvider{[](Scope &) { return std::make_unique<RubyModeState>(); }};
inline const Provider<AdultModeState> isAdultModeProvider{[](Scope &) { return std::make_unique<AdultModeState>(); }};

// Makes the two states those of every RubyLabel below root (the app view's root,
// or a test's top-level widget). Labels without them show the defaults.
void installLabelModes(QWidget *root, RubyModeState *rubyMode, AdultModeState *adultMode);
RubyModeState *rubyModeOf(const QWidget *widget);
AdultModeState *adultModeOf(const QWidget *widget);
