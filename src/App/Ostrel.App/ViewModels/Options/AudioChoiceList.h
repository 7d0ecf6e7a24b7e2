#pragma once

#include "App/Ostrel.App.Core/Presentation/AudioChoices.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::App::ViewModels {

// A row of a device picker: the choice and which of the entries with its
// device id it is (0 for the first), since the system may list two devices
// under one id.
struct AudioChoiceRow {
    Core::Presentation::AudioChoice Choice;
    int Occurrence = 0;

    bool operator==(const AudioChoiceRow&) const = default;
};

// The entries of a device picker, in the roles "Label", "DeviceId" (null for
// the system default) and "IsUnplugged". A row keeps its place while its
// device stays listed, so that a device coming back under its id changes the
// unplugged row in place. UI thread only.
class AudioChoiceList : public RowListModel<AudioChoiceRow, QString> {
public:
    explicit AudioChoiceList(QObject* parent = nullptr);

    QList<Core::Presentation::AudioChoice> Choices() const;
    // The row of the first entry equal to the choice, or -1.
    int IndexOf(const std::optional<Core::Presentation::AudioChoice>& choice) const;

    // Brings the rows to the choices, in order; a list that already holds
    // exactly these choices is left untouched. True when it changed.
    bool Fill(const QList<Core::Presentation::AudioChoice>& choices);
};

} // namespace Ostrel::App::ViewModels
