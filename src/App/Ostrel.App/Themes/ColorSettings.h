#pragma once

#include <QObject>

namespace Ostrel::App::Themes {

// The platform's colour settings: whether the desktop runs dark, with a
// notification that may arrive on any thread.
class IColorSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IColorSettings() override = default;

    virtual bool IsDark() const = 0;

signals:
    void ColorValuesChanged();
};

} // namespace Ostrel::App::Themes
