import QtQuick
import Ostrel.App.Themes

// A toggle button that shows a state it does not own: `checked` is bound to
// the view model and a click only runs the command, which changes the state
// (or not) at its source; the button never flips itself.
//     CommandToggleButton { checked: chat.IsMicrophoneOn; onClicked: chat.ToggleMicrophoneCommand.Execute() }
ToggleButton {
    checkable: false
}
