#pragma once

#include "App/Ostrel.App/ViewModels/RowListModel.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Ostrel::App::ViewModels {

// A row of a device picker: the choice and which of the entries with its id
// it is (0 for the first), since the system may list two devices under one id.
template <typename C>
struct ChoiceRow {
    C Choice;
    int Occurrence = 0;

    bool operator==(const ChoiceRow&) const = default;
};

// The entries of a device picker. A row keeps its place while its device
// stays listed, so that a device coming back under its id changes the
// unplugged row in place. UI thread only.
template <typename C>
class ChoiceList : public RowListModel<ChoiceRow<C>, QString> {
    using Base = RowListModel<ChoiceRow<C>, QString>;

public:
    using Row = ChoiceRow<C>;
    // The device id of a choice; none for the default or automatic entry.
    using IdFunction = std::optional<QString> (*)(const C&);

    ChoiceList(IdFunction id, QList<typename Base::Role> roles, QObject* parent)
        : Base([id](const Row& row) { return QString::number(row.Occurrence) + KeyOf(id(row.Choice)); }, std::move(roles),
              parent)
        , m_id(id)
    {
    }

    QList<C> Choices() const
    {
        QList<C> choices;
        choices.reserve(this->Rows().size());
        for (const Row& row : this->Rows())
            choices.append(row.Choice);
        return choices;
    }

    // The row of the first entry equal to the choice, or -1.
    int IndexOf(const std::optional<C>& choice) const
    {
        if (!choice)
            return -1;
        for (int i = 0; i < this->Rows().size(); ++i) {
            if (this->Rows()[i].Choice == *choice)
                return i;
        }
        return -1;
    }

    // Brings the rows to the choices, in order; a list that already holds
    // exactly these choices is left untouched. True when it changed.
    bool Fill(const QList<C>& choices)
    {
        if (Choices() == choices)
            return false;
        QList<Row> rows;
        rows.reserve(choices.size());
        QHash<QString, int> seen; // counted per id, none included
        for (const C& choice : choices)
            rows.append({ choice, seen[KeyOf(m_id(choice))]++ });
        this->Update(std::move(rows));
        return true;
    }

private:
    // "-" for no id, else "=" and the id, so that no two keys of different rows meet.
    static QString KeyOf(const std::optional<QString>& id) { return id ? u'=' + *id : QStringLiteral("-"); }

    IdFunction m_id;
};

} // namespace Ostrel::App::ViewModels
