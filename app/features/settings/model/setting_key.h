#pragma once

#include <QLatin1String>
#include <QString>

#include <optional>
#include <type_traits>

// How one setting's value stands as text in the settings table.
template<typename T>
struct SettingCodec
{
    std::optional<T> (*decode)(const QString &text); // none: the text stands for no value
    QString (*encode)(const T &value);
};

namespace SettingText {
// "true" is true and any other text false: a flag never falls back on its default once stored.
std::optional<bool> flag(const QString &text);
QString flagText(const bool &on);
// Decimal whole numbers, blanks around them allowed.
std::optional<int> whole(const QString &text);
QString wholeText(const int &value);
// Finite decimals; written so that they read back the same ("100.0", "42.5").
std::optional<double> real(const QString &text);
QString realText(const double &value);
// Texts stand as they are.
std::optional<QString> text(const QString &text);
QString textText(const QString &value);
// The display mode: "adult" is true, any other text ("child") false.
std::optional<bool> adult(const QString &text);
QString adultText(const bool &adult);
// A local row id; the empty text stands for none.
std::optional<std::optional<qint64>> rowId(const QString &text);
QString rowIdText(const std::optional<qint64> &id);

// Enumerations by name; each enumeration specialises these (setting_enums.h).
template<typename E>
std::optional<E> named(const QString &text);
template<typename E>
QString name(const E &value);

template<typename T>
constexpr SettingCodec<T> codecOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return {&flag, &flagText};
    else if constexpr (std::is_same_v<T, int>)
        return {&whole, &wholeText};
    else if constexpr (std::is_same_v<T, double>)
        return {&real, &realText};
    else if constexpr (std::is_same_v<T, QString>)
        return {&text, &textText};
    else if constexpr (std::is_same_v<T, std::optional<qint64>>)
        return {&rowId, &rowIdText};
    else
        return {&named<T>, &name<T>};
}
} // namespace SettingText

// One setting: its key in the account's `app_settings` table (or, for the
// device-local ones, after "palvo.device." in the preferences), the value it
// has while its row is missing or unreadable, and how its value stands as text.
// `Fallback` differs from `T` only where `T` cannot be a constant (texts).
template<typename T, typename Fallback = T>
struct SettingKey
{
    using Value = T;

    const char *key;
    Fallback fallback;
    SettingCodec<T> codec = SettingText::codecOf<T>();

    QString name() const { return QString::fromLatin1(key); }
    T defaultValue() const { return T(fallback); }
    // The stored text as a value: a missing row, or a text that stands for no value, gives the default.
    T read(const std::optional<QString> &stored) const
    {
        if (stored)
            if (std::optional<T> value = codec.decode(*stored))
                return *value;
        return defaultValue();
    }
    QString text(const T &value) const { return codec.encode(value); }
};

using TextSettingKey = SettingKey<QString, QLatin1String>;
