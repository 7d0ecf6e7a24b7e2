#pragma once

// Declarative API records. A record is an aggregate struct of its stored
// members, a static Fields() that lists them in wire order, and
// OSTREL_RECORD(Type). Writing, reading, equality, hashing and the text form
// all follow from that one list, so no record can drift from the shared rules:
//
//   struct DeviceWakeResponse {
//       QString Outcome{};
//       Records::List<QString> Via{};
//
//       static constexpr auto Fields()
//       {
//           return std::tuple{ Records::Member("outcome", &DeviceWakeResponse::Outcome),
//                              Records::Member("via", &DeviceWakeResponse::Via) };
//       }
//       OSTREL_RECORD(DeviceWakeResponse)
//   };
//
// - Build positionally: DeviceWakeResponse{ "sent", QList<QString>{ "PC-2" } };
//   every member has a default initializer ({}, = false, = 0) so trailing
//   members may be left out.
// - Member types: QString (null = absent), bool, int32_t, int64_t, double,
//   QUuid, QDateTime (an invalid one is the zero date-time), std::optional<V>,
//   List<V> (std::optional<QList<V>>: null and empty differ) and
//   std::optional<Record>. Lists compare by identity and show only their
//   type label in text forms.
// - Records::Secret(...) in place of Member(...) shows "***" in the text form.
// - Records::Computed("endText", &T::EndText) adds a member function to the
//   text form only; ComputedWritten also writes it to JSON. Neither is read
//   or compared.
// - A record whose text form differs from the common one uses
//   OSTREL_RECORD_OWN_TEXT(Type) and defines ToString() with TextForm.
// - Records::ToJson / Write, Records::FromJson / Read.

#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"
#include "contracts/Texts/CodedText.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace Ostrel::Contracts::Records {

enum class Show {
    Value,
    // "***" whatever the member holds.
    Masked,
};

// A list member: absent (null) and empty are different values.
template <class V>
using List = std::optional<QList<V>>;

template <class C, class M>
struct FieldDef {
    std::string_view Name; // JSON name; the text form capitalises its first letter
    M C::*Member;
    Show Shown = Show::Value;
};

// A member computed from the stored ones: never read, never compared, shown in
// the text form; written to JSON only when made with ComputedWritten.
template <class C, class R, bool W>
struct ComputedDef {
    static constexpr bool Written = W;
    std::string_view Name;
    R (C::*Get)() const;
};

template <class C, class M>
constexpr FieldDef<C, M> Member(std::string_view name, M C::*member)
{
    return { name, member, Show::Value };
}

template <class C, class M>
constexpr FieldDef<C, M> Secret(std::string_view name, M C::*member)
{
    return { name, member, Show::Masked };
}

template <class C, class R>
constexpr ComputedDef<C, R, false> Computed(std::string_view name, R (C::*get)() const)
{
    return { name, get };
}

template <class C, class R>
constexpr ComputedDef<C, R, true> ComputedWritten(std::string_view name, R (C::*get)() const)
{
    return { name, get };
}

template <class T>
concept Record = requires {
    T::Fields();
    T::TypeName;
};

// Text forms shared by every record.
QString TypeLabelOfName(std::string_view name);
QString PascalName(std::string_view jsonName);
QString DateTimeText(const QDateTime& value);   // round-trip form, 7 fraction digits
QString DateTimeJson(const QDateTime& value);   // ISO 8601 with offset
bool ParseDateTime(const std::string& text, QDateTime& out);
bool ParseGuid(const std::string& text, QUuid& out);
QString DoubleText(double value);

// The coded text of a server reason carried as fallback text, code and
// arguments; nothing when the fallback text is absent.
std::optional<Texts::CodedText> CodedReason(const QString& code, const QString& text, const std::optional<QList<QString>>& args);
// The 36-character lower-case hyphenated form used in API paths.
QString PathId(const QUuid& id);

// How one member type travels: JSON, equality, hash and text form.
template <class V>
struct Codec;

template <>
struct Codec<QString> {
    static QString Label() { return QStringLiteral("String"); }
    static void Write(Json::JsonWriter& w, const QString& v) { w.StringOrNull(v); }
    static bool Read(const Json::json* j, QString& out)
    {
        if (!j || j->is_null()) {
            out = QString();
            return true;
        }
        if (!j->is_string())
            return false;
        out = Json::ToQString(j->get_ref<const std::string&>());
        return true;
    }
    // Null and empty differ: the wire keeps them apart.
    static bool Equal(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }
    static size_t Hash(const QString& v, size_t seed) { return qHash(v, seed); }
    static QString Text(const QString& v) { return v.isNull() ? QString() : v; }
};

template <>
struct Codec<bool> {
    static QString Label() { return QStringLiteral("Boolean"); }
    static void Write(Json::JsonWriter& w, bool v) { w.Bool(v); }
    static bool Read(const Json::json* j, bool& out)
    {
        if (!j || j->is_null()) {
            out = false;
            return true;
        }
        auto v = Json::ReadBool(j);
        if (v)
            out = *v;
        return v.has_value();
    }
    static bool Equal(bool a, bool b) { return a == b; }
    static size_t Hash(bool v, size_t seed) { return qHash(v, seed); }
    static QString Text(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }
};

template <class I>
    requires(std::is_same_v<I, int32_t> || std::is_same_v<I, int64_t>)
struct Codec<I> {
    static QString Label() { return std::is_same_v<I, int32_t> ? QStringLiteral("Int32") : QStringLiteral("Int64"); }
    static void Write(Json::JsonWriter& w, I v) { w.Int(v); }
    static bool Read(const Json::json* j, I& out)
    {
        if (!j || j->is_null()) {
            out = 0;
            return true;
        }
        auto v = Json::ReadInt64(j);
        if (!v || *v < std::numeric_limits<I>::min() || *v > std::numeric_limits<I>::max())
            return false;
        out = static_cast<I>(*v);
        return true;
    }
    static bool Equal(I a, I b) { return a == b; }
    static size_t Hash(I v, size_t seed) { return qHash(v, seed); }
    static QString Text(I v) { return QString::number(v); }
};

template <>
struct Codec<double> {
    static QString Label() { return QStringLiteral("Double"); }
    static void Write(Json::JsonWriter& w, double v) { w.Double(v); }
    static bool Read(const Json::json* j, double& out)
    {
        if (!j || j->is_null()) {
            out = 0;
            return true;
        }
        auto v = Json::ReadDouble(j);
        if (v)
            out = *v;
        return v.has_value();
    }
    static bool Equal(double a, double b) { return a == b; }
    static size_t Hash(double v, size_t seed) { return qHash(v, seed); }
    static QString Text(double v) { return DoubleText(v); }
};

template <>
struct Codec<QUuid> {
    static QString Label() { return QStringLiteral("Guid"); }
    static void Write(Json::JsonWriter& w, const QUuid& v) { w.String(v.toString(QUuid::WithoutBraces)); }
    static bool Read(const Json::json* j, QUuid& out)
    {
        if (!j || j->is_null()) {
            out = QUuid();
            return true;
        }
        return j->is_string() && ParseGuid(j->get_ref<const std::string&>(), out);
    }
    static bool Equal(const QUuid& a, const QUuid& b) { return a == b; }
    static size_t Hash(const QUuid& v, size_t seed) { return qHash(v, seed); }
    static QString Text(const QUuid& v) { return v.toString(QUuid::WithoutBraces); }
};

template <>
struct Codec<QDateTime> {
    static QString Label() { return QStringLiteral("DateTimeOffset"); }
    static void Write(Json::JsonWriter& w, const QDateTime& v) { w.String(DateTimeJson(v)); }
    static bool Read(const Json::json* j, QDateTime& out)
    {
        if (!j || j->is_null()) {
            out = QDateTime();
            return true;
        }
        return j->is_string() && ParseDateTime(j->get_ref<const std::string&>(), out);
    }
    static bool Equal(const QDateTime& a, const QDateTime& b) { return a == b; }
    static size_t Hash(const QDateTime& v, size_t seed) { return qHash(v, seed); }
    static QString Text(const QDateTime& v) { return DateTimeText(v); }
};

template <class V>
struct Codec<std::optional<V>> {
    static QString Label() { return Codec<V>::Label(); }
    static void Write(Json::JsonWriter& w, const std::optional<V>& v)
    {
        if (v)
            Codec<V>::Write(w, *v);
        else
            w.Null();
    }
    static bool Read(const Json::json* j, std::optional<V>& out)
    {
        out.reset();
        if (!j || j->is_null())
            return true;
        V value{};
        if (!Codec<V>::Read(j, value))
            return false;
        out = std::move(value);
        return true;
    }
    static bool Equal(const std::optional<V>& a, const std::optional<V>& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a || Codec<V>::Equal(*a, *b);
    }
    static size_t Hash(const std::optional<V>& v, size_t seed) { return v ? Codec<V>::Hash(*v, seed + 1) : seed; }
    static QString Text(const std::optional<V>& v) { return v ? Codec<V>::Text(*v) : QString(); }
};

// Lists compare by identity (the shared data), and a text form prints only
// their type label, never their items: some carry credentials.
template <class V>
struct Codec<QList<V>> {
    static QString Label() { return QStringLiteral("List<") + Codec<V>::Label() + QLatin1Char('>'); }
    static void Write(Json::JsonWriter& w, const QList<V>& v)
    {
        w.StartArray();
        for (const V& item : v)
            Codec<V>::Write(w, item);
        w.EndArray();
    }
    static bool Read(const Json::json* j, QList<V>& out)
    {
        out = QList<V>();
        if (!j || j->is_null())
            return true;
        if (!j->is_array())
            return false;
        QList<V> list;
        list.reserve(static_cast<qsizetype>(j->size()));
        for (const Json::json& item : *j) {
            V value{};
            if (!Codec<V>::Read(&item, value))
                return false;
            list.append(std::move(value));
        }
        out = std::move(list);
        return true;
    }
    static bool Equal(const QList<V>& a, const QList<V>& b) { return a.isSharedWith(b); }
    static size_t Hash(const QList<V>& v, size_t seed)
    {
        return qHash(reinterpret_cast<quintptr>(v.constData()), seed);
    }
    static QString Text(const QList<V>&) { return Label(); }
};

// Computed coded texts only show in text forms.
template <>
struct Codec<Texts::CodedText> {
    static QString Text(const Texts::CodedText& v) { return v.ToString(); }
};

template <Record T>
void Write(Json::JsonWriter& w, const T& record);
template <Record T>
std::optional<T> Read(const Json::json& j);
template <Record T>
bool Equal(const T& a, const T& b);
template <Record T>
size_t Hash(const T& record, size_t seed = 0);
template <Record T>
QString Text(const T& record);

template <Record T>
struct Codec<T> {
    static QString Label() { return TypeLabelOfName(T::TypeName); }
    static void Write(Json::JsonWriter& w, const T& v) { Records::Write(w, v); }
    // A list item of record type must be an object.
    static bool Read(const Json::json* j, T& out)
    {
        if (!j)
            return false;
        auto v = Records::Read<T>(*j);
        if (v)
            out = std::move(*v);
        return v.has_value();
    }
    static bool Equal(const T& a, const T& b) { return a == b; }
    static size_t Hash(const T& v, size_t seed) { return Records::Hash(v, seed); }
    static QString Text(const T& v) { return v.ToString(); }
};

namespace Detail {

template <class Tuple, class F>
void ForEach(const Tuple& tuple, F&& f)
{
    std::apply([&](const auto&... item) { (f(item), ...); }, tuple);
}

template <class X>
struct IsField : std::false_type {};
template <class C, class M>
struct IsField<FieldDef<C, M>> : std::true_type {};

inline QString JsonName(std::string_view name)
{
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace Detail

template <Record T>
void Write(Json::JsonWriter& w, const T& record)
{
    w.StartObject();
    Detail::ForEach(T::Fields(), [&](const auto& def) {
        using Def = std::decay_t<decltype(def)>;
        if constexpr (Detail::IsField<Def>::value) {
            w.Name(Detail::JsonName(def.Name));
            Codec<std::decay_t<decltype(record.*def.Member)>>::Write(w, record.*def.Member);
        } else if constexpr (Def::Written) {
            auto value = (record.*def.Get)();
            w.Name(Detail::JsonName(def.Name));
            Codec<decltype(value)>::Write(w, value);
        }
    });
    w.EndObject();
}

template <Record T>
QByteArray ToJson(const T& record)
{
    Json::JsonWriter w;
    Write(w, record);
    return w.Bytes();
}

// Member names match without regard to case, numbers may come in quotes,
// absent and null members take their defaults, unknown members are ignored.
// Nothing when the value is not an object or a member has the wrong type.
template <Record T>
std::optional<T> Read(const Json::json& j)
{
    if (!j.is_object())
        return std::nullopt;
    T record{};
    bool ok = true;
    Detail::ForEach(T::Fields(), [&](const auto& def) {
        using Def = std::decay_t<decltype(def)>;
        if constexpr (Detail::IsField<Def>::value) {
            if (ok) {
                const Json::json* member = Json::MemberIgnoreCase(j, def.Name);
                ok = Codec<std::decay_t<decltype(record.*def.Member)>>::Read(member, record.*def.Member);
            }
        }
    });
    if (!ok)
        return std::nullopt;
    return record;
}

template <Record T>
std::optional<T> FromJson(QByteArrayView bytes)
{
    auto j = Json::Parse(bytes);
    if (!j)
        return std::nullopt;
    return Read<T>(*j);
}

template <Record T>
bool Equal(const T& a, const T& b)
{
    bool equal = true;
    Detail::ForEach(T::Fields(), [&](const auto& def) {
        using Def = std::decay_t<decltype(def)>;
        if constexpr (Detail::IsField<Def>::value) {
            if (equal)
                equal = Codec<std::decay_t<decltype(a.*def.Member)>>::Equal(a.*def.Member, b.*def.Member);
        }
    });
    return equal;
}

template <Record T>
size_t Hash(const T& record, size_t seed)
{
    QtPrivate::QHashCombine combine;
    Detail::ForEach(T::Fields(), [&](const auto& def) {
        using Def = std::decay_t<decltype(def)>;
        if constexpr (Detail::IsField<Def>::value) {
            using M = std::decay_t<decltype(record.*def.Member)>;
            seed = combine(seed, Codec<M>::Hash(record.*def.Member, 0));
        }
    });
    return seed;
}

// Builds "Type { A = a, B = b }" for records whose text form is not the common one.
class TextForm {
public:
    explicit TextForm(std::string_view typeName);

    template <class V>
    TextForm& Add(QStringView name, const V& value)
    {
        return Raw(name, Codec<V>::Text(value));
    }
    TextForm& Raw(QStringView name, const QString& text);
    // "***" when the value is set, "null" when it is not.
    template <class V>
    TextForm& MaskedIfSet(QStringView name, const V& value)
    {
        return Raw(name, IsSet(value) ? QStringLiteral("***") : QStringLiteral("null"));
    }
    QString Done() const;

private:
    static bool IsSet(const QString& v) { return !v.isNull(); }
    template <class V>
    static bool IsSet(const std::optional<V>& v) { return v.has_value(); }

    QString m_text;
    bool m_first = true;
};

template <Record T>
QString Text(const T& record)
{
    TextForm form(T::TypeName);
    Detail::ForEach(T::Fields(), [&](const auto& def) {
        using Def = std::decay_t<decltype(def)>;
        QString name = PascalName(def.Name);
        if constexpr (Detail::IsField<Def>::value) {
            if (def.Shown == Show::Masked)
                form.Raw(name, QStringLiteral("***"));
            else
                form.Add(name, record.*def.Member);
        } else {
            form.Add(name, (record.*def.Get)());
        }
    });
    return form.Done();
}

} // namespace Ostrel::Contracts::Records

// Equality, hash and the common text form of a record.
#define OSTREL_RECORD_CORE(T)                                                                        \
    static constexpr std::string_view TypeName = #T;                                                 \
    friend bool operator==(const T& a, const T& b) { return ::Ostrel::Contracts::Records::Equal(a, b); } \
    friend size_t qHash(const T& r, size_t seed = 0) noexcept { return ::Ostrel::Contracts::Records::Hash(r, seed); }

#define OSTREL_RECORD(T)                                                                             \
    OSTREL_RECORD_CORE(T)                                                                            \
    QString ToString() const { return ::Ostrel::Contracts::Records::Text(*this); }

// A record whose text form hides or reorders members defines ToString() itself.
#define OSTREL_RECORD_OWN_TEXT(T)                                                                    \
    OSTREL_RECORD_CORE(T)                                                                            \
    QString ToString() const;
