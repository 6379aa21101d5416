#pragma once

#include <map>
#include <memory>
#include <utility>

// One object a key, made on first use from the arguments given then and kept for
// the cache's life (a scope's per-id streams). Callers hold plain references.
template<typename Key, typename T>
class KeyedCache
{
public:
    template<typename... Args>
    T &get(const Key &key, Args &&...args)
    {
        std::unique_ptr<T> &slot = m_items[key];
        if (!slot)
            slot = std::make_unique<T>(std::forward<Args>(args)...);
        return *slot;
    }

private:
    std::map<Key, std::unique_ptr<T>> m_items;
};
