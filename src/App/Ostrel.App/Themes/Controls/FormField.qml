import QtQuick
import Ostrel.App.Themes

// A labelled field: the label, the control (the default slot, stretched to
// the field's width unless `stretch` is off), then a hint and an error text.
//     FormField { label: "E-mail"; hint: "As on the portal"; error: model.EmailError; TextBox { } }
// The error shows in place of the hint while it is not empty.
Item {
    id: field
    property string label: ""
    property string hint: ""
    property string error: ""
    property bool stretch: true
    property alias spacing: stack.spacing
    default property alias control: slot.data
    readonly property bool hasError: error !== ""
    readonly property Item controlItem: slot.children.length > 0 ? slot.children[0] : null

    implicitWidth: Math.max(labelText.implicitWidth, slot.childrenRect.width, 160)
    implicitHeight: stack.height

    Column {
        id: stack
        width: field.width
        spacing: 6
        TextBlock {
            id: labelText
            objectName: "FieldLabel"
            classes: ["label"]
            visible: field.label !== ""
            width: Math.min(implicitWidth, parent.width)
            wrapMode: Text.Wrap
            text: field.label
        }
        Item {
            id: slot
            objectName: "FieldSlot"
            width: parent.width
            height: childrenRect.height
            onChildrenChanged: {
                if (!field.stretch)
                    return
                for (let i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(() => slot.width)
            }
        }
        TextBlock {
            id: hintText
            objectName: "FieldHint"
            width: parent.width
            classes: ["secondary", "small"]
            wrapMode: Text.Wrap
            visible: field.hint !== "" && !field.hasError
            text: field.hint
        }
        TextBlock {
            id: errorText
            objectName: "FieldError"
            width: parent.width
            classes: ["error", "small"]
            wrapMode: Text.Wrap
            visible: field.hasError
            text: field.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
