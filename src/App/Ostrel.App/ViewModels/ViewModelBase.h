#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"

namespace Ostrel::App::ViewModels {

// The common base of the page and section view models.
class ViewModelBase : public ObservableObject {
    Q_OBJECT
public:
    using ObservableObject::ObservableObject;
};

} // namespace Ostrel::App::ViewModels
