import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// One probe result under a relay row: the check's icon, its kind and text,
// and how long the exchange took. `check` is a RelayCheckItem.
Item {
    id: line
    property var check

    Styled.sheet: "RelayCheckLineStyles.txt"
    implicitHeight: layout.implicitHeight + 14

    RowLayout {
        id: layout
        y: 7
        width: parent.width
        spacing: 12

        LineIcon {
            objectName: "CheckIcon"
            kind: line.check ? line.check.Icon : ""
            size: 16
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            Styled.classes: line.check && !line.check.Succeeded ? ["failed"] : []
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            TextBlock {
                objectName: "CheckTitle"
                classes: ["kind"]
                text: line.check ? line.check.Title : ""
            }
            TextBlock {
                objectName: "CheckMessage"
                Layout.fillWidth: true
                classes: ["secondary"]
                text: line.check ? line.check.Message : ""
                wrapMode: Text.Wrap
            }
        }
        TextBlock {
            objectName: "CheckElapsed"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 3
            classes: ["secondary", "small", "mono"]
            text: line.check ? line.check.ElapsedLabel : ""
        }
    }
}
