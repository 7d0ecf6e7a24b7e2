import QtQuick
import Ostrel.App.Themes

// A push button of the console: Button { text: "Connect"; classes: ["accent"] }
ButtonBase {
    look: "Button"
}
