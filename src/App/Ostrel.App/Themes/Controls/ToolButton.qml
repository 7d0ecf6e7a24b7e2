import QtQuick
import Ostrel.App.Themes

// A button of a ToolBar (the style sheet's "tool"); checkable, it is a
// toggle that stays on:
//     ToolButton { iconKind: "micro"; checkable: true; checked: muted }
//     ToolButton { text: "Stop"; classes: ["accent"] }
ButtonBase {
    id: control
    look: checkable ? "ToggleButton" : "Button"
    Styled.type: checkable ? "ToggleButton" : "Button"
    Styled.bases: checkable ? ["Button", "ContentControl", "Control"] : ["ContentControl", "Control"]
    Styled.classes: ["tool"].concat(classes)
    Styled.checked: checked
}
