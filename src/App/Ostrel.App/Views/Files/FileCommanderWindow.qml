import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrel.App.Views.Files
import Ostrel.App.Themes
import Ostrel.Localization

// The file commander of one support request: the two panes, the copy cards,
// the function-key toolbar and the layer of its questions. The code-behind
// (FileCommanderWindow.cpp) fills the dialog's properties below.
FileCommanderWindowBase {
    id: root
    readonly property var palette: Palettes.current
    readonly property var vm: root.commander

    property string dialogTitle: ""
    property string dialogText: ""
    property bool dialogHasText: false
    property bool dialogHasInput: false
    property bool dialogHasForAll: false
    property int dialogDefault: 0
    property var dialogButtons: []

    title: root.vm ? root.vm.Title : ""
    width: 1180
    height: 740
    minimumWidth: 760
    minimumHeight: 480
    color: palette.PageBrush

    Item {
        id: page
        objectName: "CommanderPage"
        anchors.fill: parent
        Styled.sheet: "FilesStyles.txt"

        ColumnLayout {
            id: main
            objectName: "MainArea"
            anchors.fill: parent
            anchors.margins: 16
            spacing: 0

            RowLayout {
                objectName: "Panes"
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 12

                FilePaneView {
                    objectName: "LocalPane"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    dataContext: root.vm ? root.vm.Local : null
                }
                FilePaneView {
                    objectName: "ClientPane"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    dataContext: root.vm ? root.vm.Client : null
                }
            }

            ScrollView {
                id: jobScroll
                objectName: "JobList"
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.preferredHeight: Math.min(230, jobColumn.implicitHeight)
                visible: root.vm ? root.vm.HasJobs : false
                contentWidth: availableWidth

                Column {
                    id: jobColumn
                    width: jobScroll.availableWidth
                    spacing: 8

                    Repeater {
                        model: root.vm ? root.vm.Jobs : null
                        delegate: Border {
                            id: card
                            required property var job
                            objectName: "JobCard"
                            width: jobColumn.width
                            height: cardGrid.implicitHeight + padding.top + padding.bottom
                            classes: ["card", "job"]

                            GridLayout {
                                id: cardGrid
                                width: parent.width
                                columns: 2
                                columnSpacing: 12
                                rowSpacing: 6

                                TextBlock {
                                    id: jobTitle
                                    objectName: "JobTitle"
                                    Layout.row: 0
                                    Layout.column: 0
                                    Layout.fillWidth: true
                                    classes: ["job-title"]
                                    elide: Text.ElideRight
                                    text: card.job ? card.job.Title : ""
                                    HoverHandler { id: titleHover }
                                    ToolTip { text: jobTitle.text; visible: titleHover.hovered }
                                }
                                Row {
                                    Layout.row: 0
                                    Layout.column: 1
                                    Layout.rowSpan: 2
                                    Layout.alignment: Qt.AlignTop
                                    spacing: 6
                                    Button {
                                        objectName: "JobCancel"
                                        classes: ["small"]
                                        text: Tr.text("FilesTexts.Cancel")
                                        visible: card.job ? card.job.IsRunning : false
                                        enabled: card.job ? card.job.CancelCommand.Enabled : false
                                        onClicked: card.job.CancelCommand.Execute()
                                    }
                                    Button {
                                        id: dismiss
                                        objectName: "JobDismiss"
                                        classes: ["small", "icon"]
                                        iconKind: "fermer"
                                        iconSize: 14
                                        visible: card.job ? !card.job.IsRunning : false
                                        Accessible.name: Tr.text("FilesTexts.Dismiss")
                                        onClicked: card.job.DismissCommand.Execute()
                                        ToolTip { text: Tr.text("FilesTexts.Dismiss"); visible: dismiss.hovered }
                                    }
                                }
                                TextBlock {
                                    objectName: "JobDetails"
                                    Layout.row: 1
                                    Layout.column: 0
                                    Layout.fillWidth: true
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    text: card.job ? card.job.Details : ""
                                }
                                ProgressBar {
                                    objectName: "JobProgress"
                                    Layout.row: 2
                                    Layout.column: 0
                                    Layout.columnSpan: 2
                                    Layout.fillWidth: true
                                    from: 0
                                    to: 100
                                    value: card.job ? card.job.Progress : 0
                                    visible: card.job ? card.job.IsRunning : false
                                }
                                ScrollView {
                                    objectName: "JobFailuresScroll"
                                    Layout.row: 3
                                    Layout.column: 0
                                    Layout.columnSpan: 2
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: Math.min(90, Math.ceil(failures.implicitHeight))
                                    visible: card.job ? card.job.HasFailures : false
                                    contentWidth: availableWidth
                                    contentHeight: Math.ceil(failures.implicitHeight)
                                    // a bar only once the failures pass the height
                                    T.ScrollBar.vertical.policy: failures.implicitHeight > 90 ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
                                    T.ScrollBar.horizontal.policy: T.ScrollBar.AlwaysOff
                                    SelectableText {
                                        id: failures
                                        objectName: "JobFailures"
                                        width: parent.width
                                        height: Math.ceil(implicitHeight)
                                        classes: ["failures"]
                                        text: card.job ? card.job.Failures : ""
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Flow {
                objectName: "Toolbar"
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 8

                Button {
                    id: renameButton
                    objectName: "RenameButton"
                    classes: ["small"]
                    keyText: "F2"
                    text: Tr.text("FilesTexts.Rename")
                    onClicked: root.rename()
                    ToolTip { text: Tr.text("FilesTexts.RenameTip"); visible: renameButton.hovered }
                }
                Button {
                    id: copyButton
                    objectName: "CopyButton"
                    classes: ["small", "accent"]
                    keyText: "F5"
                    text: Tr.text("FilesTexts.Copy")
                    onClicked: root.copy()
                    ToolTip { text: Tr.text("FilesTexts.CopyTip"); visible: copyButton.hovered }
                }
                Button {
                    id: moveButton
                    objectName: "MoveButton"
                    classes: ["small"]
                    keyText: "F6"
                    text: Tr.text("FilesTexts.Move")
                    onClicked: root.move()
                    ToolTip { text: Tr.text("FilesTexts.MoveTip"); visible: moveButton.hovered }
                }
                Button {
                    id: newFolderButton
                    objectName: "NewFolderButton"
                    classes: ["small"]
                    keyText: "F7"
                    text: Tr.text("FilesTexts.NewFolder")
                    onClicked: root.createFolder()
                    ToolTip { text: Tr.text("FilesTexts.NewFolderTip"); visible: newFolderButton.hovered }
                }
                Button {
                    id: deleteButton
                    objectName: "DeleteButton"
                    classes: ["small"]
                    keyText: "F8"
                    text: Tr.text("FilesTexts.Delete")
                    onClicked: root.deleteSelected()
                    ToolTip { text: Tr.text("FilesTexts.DeleteTip"); visible: deleteButton.hovered }
                }
                TextBlock {
                    objectName: "KeysHint"
                    height: renameButton.height
                    leftPadding: 8
                    verticalAlignment: Text.AlignVCenter
                    classes: ["secondary", "small"]
                    text: Tr.text("FilesTexts.KeysHint")
                }
            }
        }

        Item {
            id: dialogLayer
            objectName: "DialogLayer"
            anchors.fill: parent
            visible: root.dialogShown

            Rectangle {
                anchors.fill: parent
                color: root.palette.PageBrush
                opacity: 0.75
            }
            // Presses on the veil reach nothing below it.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
            }

            Border {
                id: dialogCard
                objectName: "DialogCard"
                classes: ["card", "dialog"]
                width: Math.min(480, parent.width - 32)
                height: dialogColumn.implicitHeight + padding.top + padding.bottom
                anchors.centerIn: parent

                ColumnLayout {
                    id: dialogColumn
                    width: parent.width
                    spacing: 12

                    TextBlock {
                        objectName: "DialogTitle"
                        Layout.fillWidth: true
                        classes: ["heading"]
                        wrapMode: Text.Wrap
                        text: root.dialogTitle
                    }
                    TextBlock {
                        objectName: "DialogText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        visible: root.dialogHasText
                        text: root.dialogText
                    }
                    TextBox {
                        objectName: "DialogInput"
                        Layout.fillWidth: true
                        visible: root.dialogHasInput
                    }
                    CheckBox {
                        objectName: "DialogForAll"
                        Layout.fillWidth: true
                        visible: root.dialogHasForAll
                        text: Tr.text("FilesTexts.ForAll")
                    }
                    Flow {
                        objectName: "DialogButtons"
                        Layout.fillWidth: true
                        layoutDirection: Qt.RightToLeft
                        spacing: 8

                        Repeater {
                            // right to left: the last label first
                            model: root.dialogButtons.length
                            delegate: Button {
                                required property int index
                                readonly property int buttonIndex: root.dialogButtons.length - 1 - index
                                objectName: "DialogButton" + buttonIndex
                                classes: buttonIndex === root.dialogDefault ? ["small", "accent"] : ["small"]
                                text: root.dialogButtons[buttonIndex] ?? ""
                                onClicked: root.answer(buttonIndex)
                            }
                        }
                    }
                }
            }
        }
    }
}
