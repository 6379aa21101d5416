#pragma once

#include "core/scope/scope.h"

#include <QObject>
#include <optional>

// What the route guard reads about the sign-in. The account work fills it in;
// until then the null form: ready once the start-up says so, never signed in.
class AuthSeam : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isReady() const { return m_ready; }
    // A session exists and is not the anonymous device account.
    virtual bool isSignedIn() const { return false; }
    virtual void setReady(bool ready)
    {
        if (ready == m_ready)
            return;
        m_ready = ready;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed(); // the session or the ready flag changed

private:
    bool m_ready = false;
};

// The active profile's id, or none. The profile work fills it in.
class ActiveProfileSeam : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<qint64> id() const { return m_id; }
    virtual void setId(std::optional<qint64> id)
    {
        if (id == m_id)
            return;
        m_id = id;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<qint64> m_id;
};

inline const Provider<AuthSeam> authSeamProvider{[](Scope &) { return std::make_unique<AuthSeam>(); }};
inline const Provider<ActiveProfileSeam> activeProfileSeamProvider{
    [](Scope &) { return std::make_unique<ActiveProfileSeam>(); }};
