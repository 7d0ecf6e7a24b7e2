import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A scrolling list of access checks (computers or technicians): each row a
// check box of the row's label with its detail under it when it has one; a
// tick writes back into the row.
ListView {
    id: list
    property var checks: []

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    model: checks
    T.ScrollBar.vertical: ScrollBar { }

    delegate: Item {
        id: row
        required property var modelData
        width: ListView.view.width - 10
        height: box.height + 4
        CheckBox {
            id: box
            y: 2
            width: parent.width
            text: row.modelData.Label
            detail: row.modelData.HasDetail ? row.modelData.Detail : ""
            checked: row.modelData.IsChecked
            onToggled: row.modelData.IsChecked = checked
        }
    }
}
