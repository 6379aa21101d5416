#pragma once

#include <memory>
#include <utility>

// Wraps continuations so that they run only while their owner lives and has not
// stopped: a database answer or a stream request may come back after either.
class LiveGuard
{
public:
    template<typename F>
    auto operator()(F body) const
    {
        return [live = std::weak_ptr<char>(m_token), body = std::move(body)](auto &&...args) {
            if (live.lock())
                body(std::forward<decltype(args)>(args)...);
        };
    }
    // A test that stays safe to call after the owner is gone.
    auto live() const
    {
        return [token = std::weak_ptr<char>(m_token)] { return !token.expired(); };
    }
    void stop() { m_token.reset(); }
    bool stopped() const { return !m_token; }

private:
    std::shared_ptr<char> m_token = std::make_shared<char>();
};
