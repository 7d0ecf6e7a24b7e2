#pragma once

#include <QString>

namespace Ostrel::App::Themes {

// A theme variant of the console's look: a key, and the Light or Dark base
// whose resources it falls back to. Variants compare by key.
class ThemeVariant {
public:
    enum class Base { Light, Dark };

    ThemeVariant() = default;
    ThemeVariant(QString key, Base base)
        : m_key(std::move(key))
        , m_base(base)
    {
    }

    const QString& Key() const { return m_key; }
    Base InheritedBase() const { return m_base; }
    bool IsDarkBase() const { return m_base == Base::Dark; }
    // The default variant (no key): what the application requests before a theme is applied.
    bool IsDefault() const { return m_key.isEmpty(); }

    bool operator==(const ThemeVariant& other) const { return m_key == other.m_key; }

private:
    QString m_key;
    Base m_base = Base::Light;
};

} // namespace Ostrel::App::Themes
