/*
 * Sets up the sound device picker's list: how a row is identified and what its roles show.
 */
#include "AudioChoiceList.h"

#include <QVariant>

namespace Ostrel::App::ViewModels {

using Core::Presentation::AudioChoice;

// With ChoiceList's keys the default entry gets "0-" and a first device "abc" gets "0=abc".
AudioChoiceList::AudioChoiceList(QObject* parent)
    : ChoiceList([](const AudioChoice& choice) { return choice.DeviceId; },
          { { "Label", [](const AudioChoiceRow& row) { return QVariant(row.Choice.Label); } },
              { "DeviceId",
                  [](const AudioChoiceRow& row) { return row.Choice.DeviceId ? QVariant(*row.Choice.DeviceId) : QVariant(); } },
              { "IsUnplugged", [](const AudioChoiceRow& row) { return QVariant(row.Choice.IsUnplugged); } } },
          parent)
{
}

} // namespace Ostrel::App::ViewModels
