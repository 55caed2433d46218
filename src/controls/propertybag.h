#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The persisted properties of one control, as the window's layout keeps them: a
// value equal to its default is never written, and a missing key reads as the default.
class PropertyBag final {
public:
    PropertyBag() = default;
    explicit PropertyBag(QVariantMap values)
        : m_values(std::move(values))
    {
    }

    QVariant read(const QString &key, const QVariant &defaultValue) const;

    // The stored value converted to T, the default when the key is missing, and
    // nothing when the stored value cannot be taken as a T (the caller then keeps
    // what it had).
    template <typename T> std::optional<T> read(const QString &key, const T &defaultValue) const
    {
        const auto found = m_values.constFind(key);
        if (found == m_values.constEnd())
            return defaultValue;
        QVariant value = *found;
        if (value.metaType() != QMetaType::fromType<T>() &&
            !value.convert(QMetaType::fromType<T>()))
            return std::nullopt;
        return value.value<T>();
    }

    void write(const QString &key, const QVariant &value, const QVariant &defaultValue);
    // For a property that has no write default: always stored.
    void write(const QString &key, const QVariant &value);

    bool contains(const QString &key) const { return m_values.contains(key); }
    const QVariantMap &values() const { return m_values; }

private:
    QVariantMap m_values;
};
