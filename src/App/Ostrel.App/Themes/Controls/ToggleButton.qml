import QtQuick
import Ostrel.App.Themes

// A button that stays on when clicked: the sheet's ToggleButton rules.
ButtonBase {
    look: "ToggleButton"
    checkable: true
    Styled.type: "ToggleButton"
    Styled.bases: ["Button", "ContentControl", "Control"]
    Styled.checked: checked
}
