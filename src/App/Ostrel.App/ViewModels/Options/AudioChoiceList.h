#pragma once

#include "App/Ostrel.App.Core/Presentation/AudioChoices.h"
#include "App/Ostrel.App/ViewModels/Options/ChoiceList.h"

namespace Ostrel::App::ViewModels {

using AudioChoiceRow = ChoiceRow<Core::Presentation::AudioChoice>;

// The entries of a sound device picker, in the roles "Label", "DeviceId"
// (null for the system default) and "IsUnplugged".
class AudioChoiceList : public ChoiceList<Core::Presentation::AudioChoice> {
public:
    explicit AudioChoiceList(QObject* parent = nullptr);
};

} // namespace Ostrel::App::ViewModels
