#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

class Scope;

// Names one shared service and how to make it. Declared once, next to the
// service, as an inline constant:
//   inline const Provider<AppDatabase> appDatabaseProvider{[](Scope &s) { ... }};
template<typename T>
class Provider
{
public:
    using Factory = std::function<std::unique_ptr<T>(Scope &)>;
    explicit Provider(Factory factory) : m_factory(std::move(factory)) {}
    const Factory &factory() const { return m_factory; }

private:
    Factory m_factory;
};

// Owns the shared services of one account. A service is made on first use from
// its provider (or an override), may ask the scope for the services it needs, and
// is destroyed with the scope in reverse order of creation, so a service always
// outlives the services made from it. An account switch destroys the scope and
// builds a new one. Lives on the UI thread; not thread-safe.
class Scope
{
public:
    Scope() = default;
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    ~Scope() { clear(); }

    template<typename T>
    T &get(const Provider<T> &provider)
    {
        if (Entry *e = find(&provider))
            return *static_cast<T *>(e->object.get());
        Q_ASSERT_X(!isCreating(&provider), "Scope::get", typeid(T).name());
        m_creating.push_back(&provider);
        const auto &factory = overrideFor(&provider) ? *static_cast<const typename Provider<T>::Factory *>(
                                                           overrideFor(&provider)->factory.get())
                                                     : provider.factory();
        std::unique_ptr<T> made = factory(*this);
        m_creating.pop_back();
        Q_ASSERT(made);
        T *raw = made.get();
        m_entries.push_back(Entry{&provider, Holder(made.release(), [](void *p) { delete static_cast<T *>(p); })});
        return *raw;
    }

    // The service if it was made already, else null; never makes one.
    template<typename T>
    T *peek(const Provider<T> &provider) const
    {
        const Entry *e = const_cast<Scope *>(this)->find(&provider);
        return e ? static_cast<T *>(e->object.get()) : nullptr;
    }

    // Replaces a provider's factory in this scope (tests, platform variants).
    // Must come before the first get() of that provider.
    template<typename T>
    void override(const Provider<T> &provider, typename Provider<T>::Factory factory)
    {
        Q_ASSERT_X(!find(&provider), "Scope::override", "service already made");
        using F = typename Provider<T>::Factory;
        m_overrides.push_back(Override{&provider, Holder(new F(std::move(factory)), [](void *p) {
                                                              delete static_cast<F *>(p);
                                                          })});
    }

    // Destroys every service, newest first.
    void clear()
    {
        while (!m_entries.empty()) {
            Holder object = std::move(m_entries.back().object);
            m_entries.pop_back();
            object.reset();
        }
    }

    std::size_t size() const { return m_entries.size(); }

private:
    using Holder = std::unique_ptr<void, void (*)(void *)>;
    struct Entry
    {
        const void *key;
        Holder object;
    };
    struct Override
    {
        const void *key;
        Holder factory;
    };

    Entry *find(const void *key)
    {
        for (Entry &e : m_entries)
            if (e.key == key)
                return &e;
        return nullptr;
    }
    const Override *overrideFor(const void *key) const
    {
        for (const Override &o : m_overrides)
            if (o.key == key)
                return &o;
        return nullptr;
    }
    bool isCreating(const void *key) const
    {
        for (const void *k : m_creating)
            if (k == key)
                return true;
        return false;
    }

    std::vector<Entry> m_entries;
    std::vector<Override> m_overrides;
    std::vector<const void *> m_creating;
};
