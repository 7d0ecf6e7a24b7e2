/*
 * Teaches nlohmann/json to read and write Qt values through adl_serializer specialisations, so
 * that assigning to a json and calling get<T>() work on them directly. Lists and optionals convert
 * their content through the same mechanism, so they nest. An invalid date and an empty optional
 * both become JSON null. For a string, byte array or id, JSON of another type raises the library's
 * type error, while a date falls back to an invalid QDateTime.
 */
#pragma once

// nlohmann/json conversions of the Qt and standard types that the server's
// records hold, so that a record converts with one macro naming its fields.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>

namespace nlohmann {

template <>
struct adl_serializer<QString> {
    static void to_json(json& j, const QString& value) { j = value.toStdString(); }
    static void from_json(const json& j, QString& value) { value = QString::fromStdString(j.get<std::string>()); }
};

// Bytes (secrets, keys) as base64.
template <>
struct adl_serializer<QByteArray> {
    static void to_json(json& j, const QByteArray& value) { j = value.toBase64().toStdString(); }
    static void from_json(const json& j, QByteArray& value)
    {
        value = QByteArray::fromBase64(QByteArray::fromStdString(j.get<std::string>()));
    }
};

template <>
struct adl_serializer<QUuid> {
    static void to_json(json& j, const QUuid& value) { j = value.toString(QUuid::WithoutBraces).toStdString(); }
    // Text that is not a UUID gives the null QUuid and no exception, so isNull() is the test for
    // it.
    static void from_json(const json& j, QUuid& value) { value = QUuid::fromString(QString::fromStdString(j.get<std::string>())); }
};

template <>
struct adl_serializer<QDateTime> {
    static void to_json(json& j, const QDateTime& value)
    {
        // Written in UTC, so the text names the same instant whatever the local time zone is.
        j = value.isValid() ? json(value.toUTC().toString(Qt::ISODateWithMs).toStdString()) : json(nullptr);
    }
    static void from_json(const json& j, QDateTime& value)
    {
        value = j.is_string() ? QDateTime::fromString(QString::fromStdString(j.get<std::string>()), Qt::ISODateWithMs) : QDateTime();
    }
};

template <typename T>
struct adl_serializer<QList<T>> {
    static void to_json(json& j, const QList<T>& list)
    {
        j = json::array();
        for (const T& item : list)
            j.push_back(item);
    }
    static void from_json(const json& j, QList<T>& list)
    {
        // The target may hold items already. JSON null iterates as empty and so gives an empty
        // list.
        list.clear();
        for (const json& item : j)
            list.append(item.get<T>());
    }
};

// Not for JSON values themselves, which convert to an optional on their own.
template <typename T>
struct adl_serializer<std::optional<T>, std::enable_if_t<!detail::is_basic_json<T>::value>> {
    static void to_json(json& j, const std::optional<T>& value) { j = value ? json(*value) : json(nullptr); }
    static void from_json(const json& j, std::optional<T>& value)
    {
        if (j.is_null())
            value.reset();
        else
            value = j.get<T>();
    }
};

} // namespace nlohmann
