#include "AudioChoiceList.h"

#include <QHash>
#include <QVariant>

namespace Ostrel::App::ViewModels {

using Core::Presentation::AudioChoice;

namespace {

// The occurrence first, then "-" for the default entry or "=" and the id, so
// that no two keys of different rows meet.
QString KeyOf(const AudioChoiceRow& row)
{
    QString key = QString::number(row.Occurrence);
    if (row.Choice.DeviceId)
        key += u'=' + *row.Choice.DeviceId;
    else
        key += u'-';
    return key;
}

QVariant IdOf(const AudioChoiceRow& row)
{
    return row.Choice.DeviceId ? QVariant(*row.Choice.DeviceId) : QVariant();
}

} // namespace

AudioChoiceList::AudioChoiceList(QObject* parent)
    : RowListModel(&KeyOf,
          { { "Label", [](const AudioChoiceRow& row) { return QVariant(row.Choice.Label); } },
              { "DeviceId", &IdOf },
              { "IsUnplugged", [](const AudioChoiceRow& row) { return QVariant(row.Choice.IsUnplugged); } } },
          parent)
{
}

QList<AudioChoice> AudioChoiceList::Choices() const
{
    QList<AudioChoice> choices;
    choices.reserve(Rows().size());
    for (const AudioChoiceRow& row : Rows())
        choices.append(row.Choice);
    return choices;
}

int AudioChoiceList::IndexOf(const std::optional<AudioChoice>& choice) const
{
    if (!choice)
        return -1;
    for (int i = 0; i < Rows().size(); ++i) {
        if (Rows()[i].Choice == *choice)
            return i;
    }
    return -1;
}

bool AudioChoiceList::Fill(const QList<AudioChoice>& choices)
{
    if (Choices() == choices)
        return false;
    QList<AudioChoiceRow> rows;
    rows.reserve(choices.size());
    QHash<QString, int> seen;
    for (const AudioChoice& choice : choices) {
        // Counted per id, none included.
        const QString id = choice.DeviceId ? u'=' + *choice.DeviceId : QStringLiteral("-");
        rows.append({ choice, seen[id]++ });
    }
    Update(std::move(rows));
    return true;
}

} // namespace Ostrel::App::ViewModels
