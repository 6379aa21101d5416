#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// A failure carried as a value, for the side that must tell Result<T, E> apart
// from a plain E when T and E are the same type.
template<typename E>
struct Failure
{
    E error;
};

template<typename E>
Failure<std::decay_t<E>> failure(E &&error)
{
    return {std::forward<E>(error)};
}

// The answer of a call that can fail in an expected way: a value or an error.
// A default-made Result is an error (E::missing() when E offers one, else E{}),
// so a result slot that was never filled never reads as success.
template<typename T, typename E>
class Result
{
public:
    Result() : m_error(missingError()) {}
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure<E> f) : m_error(std::move(f.error)) {}
    template<typename U = E>
        requires(!std::is_same_v<T, U>)
    Result(E error) : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    T valueOr(T fallback) const { return ok() ? *m_value : std::move(fallback); }
    // The error; on success E::none() when E offers one, else E{}.
    const E &error() const
    {
        if (m_error)
            return *m_error;
        static const E none = noError();
        return none;
    }

private:
    static E missingError()
    {
        if constexpr (requires { E::missing(); })
            return E::missing();
        else
            return E{};
    }
    static E noError()
    {
        if constexpr (requires { E::none(); })
            return E::none();
        else
            return E{};
    }

    std::optional<T> m_value;
    std::optional<E> m_error;
};

// A call that answers only success or an error.
template<typename E>
using Status = Result<std::monostate, E>;
