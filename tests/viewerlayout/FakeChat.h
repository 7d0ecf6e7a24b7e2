// A chat as the toolbar's toggles read it, whose state changes only when a
// test says so: the commands count their runs.
#pragma once

#include "App/Ostrel.App/ViewModels/RelayCommand.h"

#include <QObject>

namespace ViewerLayoutTests {

// Stands in as the data context of the toggles, which find its properties by name. One signal
// serves all the properties that can change, so a binding to any of them is read again whenever
// one is set.
class FakeChat : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool IsMicrophoneOn MEMBER IsMicrophoneOn NOTIFY Changed)
    Q_PROPERTY(QString MicrophoneIcon MEMBER MicrophoneIcon NOTIFY Changed)
    Q_PROPERTY(QString MicrophoneTip MEMBER MicrophoneTip NOTIFY Changed)
    Q_PROPERTY(bool IsCameraOn MEMBER IsCameraOn NOTIFY Changed)
    Q_PROPERTY(QString CameraIcon MEMBER CameraIcon NOTIFY Changed)
    Q_PROPERTY(QString CameraTip MEMBER CameraTip NOTIFY Changed)
    Q_PROPERTY(bool HasUnread MEMBER HasUnread NOTIFY Changed)
    Q_PROPERTY(QString UnreadLabel MEMBER UnreadLabel NOTIFY Changed)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ToggleMicrophoneCommand MEMBER ToggleMicrophoneCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ToggleCameraCommand MEMBER ToggleCameraCommand CONSTANT)
public:
    using RelayCommand = Ostrel::App::ViewModels::RelayCommand;

    // Change state through here: writing a member directly tells no binding. The name must match a
    // declared property exactly, because setProperty on an unknown name adds a dynamic property
    // and leaves the member as it was.
    void Set(const char* name, const QVariant& value)
    {
        setProperty(name, value);
        emit Changed();
    }

    bool IsMicrophoneOn = false;
    QString MicrophoneIcon = QStringLiteral("micro-coupe");
    QString MicrophoneTip = QStringLiteral("Turn on your microphone");
    bool IsCameraOn = false;
    QString CameraIcon = QStringLiteral("camera-coupee");
    QString CameraTip = QStringLiteral("Turn on your camera");
    bool HasUnread = false;
    QString UnreadLabel;
    int MicrophoneRuns = 0;
    int CameraRuns = 0;
    // A run adds to its counter and leaves IsMicrophoneOn alone, so a button that checks itself on
    // a click can be told from one that follows the chat.
    RelayCommand* ToggleMicrophoneCommand = new RelayCommand([this](const QVariant&) { ++MicrophoneRuns; }, {}, this);
    RelayCommand* ToggleCameraCommand = new RelayCommand([this](const QVariant&) { ++CameraRuns; }, {}, this);

signals:
    void Changed();
};

} // namespace ViewerLayoutTests
