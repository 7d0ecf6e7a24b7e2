import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrel.App.Views.Files
import Ostrel.App.Themes
import Ostrel.Localization

// One pane of the file commander: the header with the side's icon, title,
// location and two buttons, the rows, the busy bar and the message line, or
// why the pane cannot be used. `dataContext` is a FilePaneViewModel; the
// code-behind is FilePaneView.cpp.
FilePaneViewBase {
    id: root
    readonly property var vm: root.pane

    Styled.sheet: "FilesStyles.txt"
    implicitWidth: 520
    implicitHeight: 560

    Border {
        id: frame
        objectName: "PaneFrame"
        anchors.fill: parent
        classes: root.vm && root.vm.IsActive ? ["card", "pane", "active"] : ["card", "pane"]

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Border {
                objectName: "PaneHeader"
                classes: ["card-header"]
                Layout.fillWidth: true

                GridLayout {
                    width: parent.width
                    height: implicitHeight
                    columns: 4
                    rows: 2
                    columnSpacing: 8
                    rowSpacing: 4

                    LineIcon {
                        objectName: "SideIcon"
                        Layout.row: 0
                        Layout.column: 0
                        Layout.rowSpan: 2
                        Layout.alignment: Qt.AlignVCenter
                        size: 20
                        kind: root.vm && root.vm.IsClient ? "ecran" : "dossier"
                    }
                    TextBlock {
                        objectName: "PaneTitle"
                        Layout.row: 0
                        Layout.column: 1
                        Layout.fillWidth: true
                        classes: ["heading"]
                        elide: Text.ElideRight
                        text: root.vm ? root.vm.Title : ""
                    }
                    TextBlock {
                        id: location
                        objectName: "PaneLocation"
                        Layout.row: 1
                        Layout.column: 1
                        Layout.fillWidth: true
                        classes: ["mono", "small", "location"]
                        elide: Text.ElideRight
                        text: root.vm ? root.vm.Location : ""
                        HoverHandler { id: locationHover }
                        ToolTip {
                            text: location.text
                            visible: locationHover.hovered && location.text !== ""
                        }
                    }
                    Button {
                        id: upButton
                        objectName: "UpButton"
                        Layout.row: 0
                        Layout.column: 2
                        Layout.rowSpan: 2
                        Layout.alignment: Qt.AlignVCenter
                        classes: ["small", "icon"]
                        iconKind: "dossier-parent"
                        iconSize: 16
                        enabled: root.vm ? root.vm.Folder !== "" : false
                        Accessible.name: Tr.text("FilesTexts.ParentFolder")
                        onClicked: root.goUp()
                        ToolTip { text: Tr.text("FilesTexts.ParentFolder"); visible: upButton.hovered }
                    }
                    Button {
                        id: refreshButton
                        objectName: "RefreshButton"
                        Layout.row: 0
                        Layout.column: 3
                        Layout.rowSpan: 2
                        Layout.alignment: Qt.AlignVCenter
                        classes: ["small", "icon"]
                        iconKind: "actualiser"
                        iconSize: 16
                        enabled: root.vm ? root.vm.IsAvailable : false
                        Accessible.name: Tr.text("FilesTexts.Refresh")
                        onClicked: root.refresh()
                        ToolTip { text: Tr.text("FilesTexts.Refresh"); visible: refreshButton.hovered }
                    }
                }
            }

            Item {
                objectName: "PaneBody"
                Layout.fillWidth: true
                Layout.fillHeight: true

                ListView {
                    id: entries
                    objectName: "Entries"
                    anchors.fill: parent
                    anchors.margins: 4
                    visible: root.vm ? root.vm.IsAvailable : false
                    clip: true
                    model: root.vm ? root.vm.Rows : null
                    boundsBehavior: Flickable.StopAtBounds
                    activeFocusOnTab: true
                    T.ScrollBar.vertical: ScrollBar { objectName: "EntriesBar" }

                    delegate: ListRow {
                        id: row
                        // the model's roles, without declaring required
                        // properties that would clash with the button's own
                        readonly property int rowIndex: index
                        readonly property string rowName: model.name
                        readonly property string rowIcon: model.icon
                        objectName: "EntryRow"
                        width: ListView.view.width
                        selected: root.selectionRevision >= 0 && root.isSelected(row.rowIndex)
                        cellSpacing: 12
                        onActivated: root.openSelected()

                        LineIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            kind: row.rowIcon
                            size: 16
                        }
                        TextBlock {
                            objectName: "EntryName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, row.availableWidth - 16 - 70 - 120 - 3 * 12)
                            elide: Text.ElideRight
                            text: row.rowName
                        }
                        TextBlock {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 70
                            classes: ["secondary", "small"]
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideLeft
                            text: model.sizeLabel
                        }
                        TextBlock {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 120
                            classes: ["secondary", "small"]
                            elide: Text.ElideRight
                            text: model.modifiedLabel
                        }
                    }
                }

                ColumnLayout {
                    objectName: "Placeholder"
                    visible: root.vm ? !root.vm.IsAvailable : false
                    anchors.centerIn: parent
                    width: Math.min(320, parent.width - 48)
                    spacing: 12

                    Border {
                        classes: ["tile"]
                        Layout.alignment: Qt.AlignHCenter
                        LineIcon { kind: "dossier"; anchors.centerIn: parent }
                    }
                    TextBlock {
                        objectName: "UnavailableReason"
                        Layout.fillWidth: true
                        classes: ["secondary"]
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        text: root.vm ? root.vm.UnavailableReason : ""
                    }
                }
            }

            ProgressBar {
                objectName: "BusyBar"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                indeterminate: true
                visible: root.vm ? root.vm.IsBusy : false
            }

            TextBlock {
                objectName: "MessageLine"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.topMargin: 6
                Layout.rightMargin: 12
                Layout.bottomMargin: 10
                classes: root.vm && root.vm.IsMessageError ? ["small", "error"] : ["small"]
                wrapMode: Text.Wrap
                visible: root.vm ? root.vm.HasMessage : false
                text: root.vm ? root.vm.Message : ""
            }
        }
    }
}
