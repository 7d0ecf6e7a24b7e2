/*
 * Collects "member = value" pieces in call order and joins them inside the record's name and
 * braces. The typed Add overloads all end in the string one, which decides on quotes, and each
 * returns the same object so that calls chain up to Text.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::App::ViewModels {

// The text form of the panel's records: "Name { Member = value, ... }",
// texts in quotes, operations as "<operation>" or "null". For diagnostics.
class RecordText {
public:
    // Tells an operation's presence apart from a plain bool member, which would print true or
    // false.
    enum OperationTag { Operation };

    explicit RecordText(QString name)
        : m_name(std::move(name))
    {
    }

    // Pass quoted as false for values that are not texts, such as ids, addresses and nested
    // records.
    RecordText& Add(const QString& member, const QString& value, bool quoted = true)
    {
        m_members.append(member + QStringLiteral(" = ") + (quoted ? u'"' + value + u'"' : value));
        return *this;
    }
    RecordText& Add(const QString& member, const std::optional<QString>& value)
    {
        // The unquoted null keeps an absent value distinct from the text "null".
        return value ? Add(member, *value) : Add(member, QStringLiteral("null"), false);
    }
    // A bare char pointer would land here, since pointer to bool beats the conversion to QString;
    // pass a QString.
    RecordText& Add(const QString& member, bool value)
    {
        return Add(member, value ? QStringLiteral("true") : QStringLiteral("false"), false);
    }
    RecordText& Add(const QString& member, bool present, OperationTag)
    {
        return Add(member, present ? QStringLiteral("<operation>") : QStringLiteral("null"), false);
    }

    static QString Address(const void* object)
    {
        return object ? QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(object), 16)
                      : QStringLiteral("null");
    }

    QString Text() const
    {
        return m_name + QStringLiteral(" { ") + m_members.join(QStringLiteral(", ")) + QStringLiteral(" }");
    }

private:
    QString m_name;
    QStringList m_members;
};

} // namespace Ostrel::App::ViewModels
