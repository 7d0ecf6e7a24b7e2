import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Views.Devices
import Ostrel.App.Themes
import Ostrel.Localization

// The organisation's device-access policy: the mode with its confirmation,
// the notices, the groups with the selected group's editor, a new group and
// the default group. Docked top to bottom: header, mode card, banners; the
// Close button at the bottom; the groups and the editor fill the rest.
// `dataContext` is the DeviceAccessViewModel; DeviceAccessWindow.cpp loads it.
DeviceAccessWindowBase {
    id: root
    readonly property var palette: Palettes.current
    readonly property var vm: root.dataContext
    readonly property bool canEdit: vm ? vm.CanEdit : false
    readonly property bool busy: vm ? vm.IsBusy : false

    title: Tr.text("DeviceAccessTexts.Title")
    width: 980
    height: 720
    minimumWidth: 760
    minimumHeight: 520
    color: palette.PageBrush

    Item {
        id: dock
        anchors.fill: parent
        anchors.margins: 22
        Styled.sheet: "DeviceAccessStyles.txt"

        // ---- docked top -------------------------------------------------
        Column {
            id: topStack
            width: parent.width

            // header: the tile and the title over the introduction
            Item {
                width: parent.width
                height: Math.max(tile.height, headerText.height) + 14
                Border {
                    id: tile
                    classes: ["tile"]
                    width: implicitWidth
                    height: implicitHeight
                    LineIcon {
                        kind: "securite"
                        width: size
                        height: size
                        x: (tile.contentItem.width - width) / 2
                        y: (tile.contentItem.height - height) / 2
                    }
                }
                Column {
                    id: headerText
                    x: tile.width + 14
                    width: parent.width - x
                    spacing: 4
                    TextBlock {
                        width: parent.width
                        classes: ["heading"]
                        font.pixelSize: root.palette.FontSize17
                        elide: Text.ElideRight
                        text: Tr.text("DeviceAccessTexts.Title")
                    }
                    TextBlock {
                        width: parent.width
                        classes: ["secondary", "small"]
                        wrapMode: Text.Wrap
                        text: Tr.text("DeviceAccessTexts.Intro")
                    }
                }
            }

            // the mode card
            Item {
                width: parent.width
                height: modeCard.height + 12
                Card {
                    id: modeCard
                    width: parent.width
                    height: implicitHeight
                    horizontalPadding: 16
                    verticalPadding: 12
                    Column {
                        width: modeCard.availableWidth
                        spacing: 8
                        Item {
                            width: parent.width
                            height: Math.max(modeText.height, modeButtons.visible ? modeButtons.height : 0)
                            Column {
                                id: modeText
                                width: parent.width - (modeButtons.visible ? modeButtons.width + 12 : 0)
                                spacing: 3
                                TextBlock {
                                    width: parent.width
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                    text: root.vm ? root.vm.ModeTitle : ""
                                }
                                TextBlock {
                                    width: parent.width
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    text: root.vm ? root.vm.ModeDescription : ""
                                }
                            }
                            Row {
                                id: modeButtons
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                visible: root.canEdit
                                Button {
                                    classes: ["small"]
                                    visible: root.vm ? root.vm.IsModeConfirming : false
                                    text: Tr.text("DeviceAccessTexts.Cancel")
                                    enabled: root.vm ? root.vm.CancelModeCommand.Enabled : false
                                    onClicked: root.vm.CancelModeCommand.Execute()
                                }
                                Button {
                                    classes: root.vm && !root.vm.Restricted ? ["small", "accent"] : ["small"]
                                    text: root.vm ? root.vm.ModeButtonLabel : ""
                                    enabled: root.vm ? !root.busy && root.vm.ToggleModeCommand.Enabled : false
                                    onClicked: root.vm.ToggleModeCommand.Execute()
                                }
                            }
                        }
                        Border {
                            width: parent.width
                            height: implicitHeight
                            classes: ["alert", "warning"]
                            visible: root.vm ? root.vm.IsModeConfirming : false
                            TextBlock {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: root.vm ? root.vm.ModeConfirmation : ""
                            }
                        }
                    }
                }
            }

            // the read-only, error and success banners
            Banner {
                width: parent.width
                classes: ["alert"]
                shown: root.vm ? root.vm.IsReadOnly : true
                text: Tr.text("DeviceAccessTexts.ReadOnly")
            }
            Banner {
                width: parent.width
                classes: ["alert", "danger"]
                shown: root.vm ? root.vm.HasError : false
                text: root.vm ? root.vm.ErrorMessage : ""
            }
            Banner {
                width: parent.width
                classes: ["alert", "success"]
                shown: root.vm ? root.vm.HasInfo : false
                text: root.vm ? root.vm.InfoMessage : ""
            }
        }

        // ---- docked bottom: the button bar -------------------------------
        Button {
            id: closeButton
            objectName: "CloseButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            text: Tr.text("DeviceAccessTexts.Close")
        }

        // ---- the rest: groups on the left, the editor on the right --------
        Item {
            id: mainGrid
            y: topStack.height
            width: parent.width
            height: Math.max(0, parent.height - y - closeButton.height - 12)

            // Scrolls only when the window is too low for the new-group panel
            // under a list of a few rows.
            ScrollView {
                id: leftScroller
                width: 280 + 12
                height: parent.height
                contentWidth: 280
                contentHeight: leftColumn.height

                Item {
                    id: leftColumn
                    width: 280
                    height: Math.max(leftScroller.height, groupsTitle.height + 8 + 96 + 12 + newGroupPanel.height)

                    TextBlock {
                        id: groupsTitle
                        width: parent.width
                        classes: ["heading"]
                        elide: Text.ElideRight
                        text: Tr.text("DeviceAccessTexts.Groups")
                    }

                    ListView {
                        id: groupList
                        y: groupsTitle.height + 8
                        width: parent.width
                        height: Math.max(0, newGroupPanel.y - 12 - y)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        highlightMoveDuration: 0
                        model: root.vm ? root.vm.Groups : null
                        T.ScrollBar.vertical: ScrollBar { }
                        // the view model's selection; a click or an arrow key writes back
                        onCurrentIndexChanged: {
                            if (root.vm && currentIndex >= 0 && currentIndex !== root.vm.SelectedGroupIndex)
                                root.vm.SelectedGroupIndex = currentIndex
                        }
                        delegate: ListRow {
                            id: groupRow
                            required property var model
                            width: ListView.view.width
                            Column {
                                x: 2
                                width: groupRow.availableWidth - 4
                                topPadding: 4
                                bottomPadding: 4
                                spacing: 2
                                TextBlock {
                                    width: parent.width
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                    text: groupRow.model.Name
                                }
                                TextBlock {
                                    width: parent.width
                                    classes: ["secondary", "small"]
                                    elide: Text.ElideRight
                                    text: groupRow.model.Summary
                                }
                            }
                        }
                    }
                    Binding {
                        target: groupList
                        property: "currentIndex"
                        value: root.vm ? root.vm.SelectedGroupIndex : -1
                    }

                    Column {
                        id: newGroupPanel
                        anchors.bottom: parent.bottom
                        width: parent.width
                        spacing: 8
                        enabled: root.canEdit

                        TextBlock {
                            width: parent.width
                            classes: ["heading"]
                            elide: Text.ElideRight
                            text: Tr.text("DeviceAccessTexts.NewGroup")
                        }
                        TextBox {
                            width: parent.width
                            maximumLength: 100
                            placeholderText: Tr.text("DeviceAccessTexts.NewGroupPlaceholder")
                            text: root.vm ? root.vm.NewGroupName : ""
                            onTextEdited: root.vm.NewGroupName = text
                        }
                        CheckBox {
                            width: parent.width
                            text: Tr.text("DeviceAccessTexts.AllTechnicians")
                            checked: root.vm ? root.vm.NewGroupAllTechnicians : false
                            onToggled: root.vm.NewGroupAllTechnicians = checked
                        }
                        Button {
                            width: parent.width
                            iconKind: "ajouter"
                            iconSize: 14
                            text: Tr.text("DeviceAccessTexts.Create")
                            enabled: root.vm ? !root.busy && root.vm.CreateGroupCommand.Enabled : false
                            onClicked: root.vm.CreateGroupCommand.Execute()
                        }
                        Item {
                            width: parent.width
                            height: 9
                            Divider {
                                y: 4
                                width: parent.width
                            }
                        }
                        TextBlock {
                            width: parent.width
                            classes: ["heading"]
                            elide: Text.ElideRight
                            text: Tr.text("DeviceAccessTexts.IntakeTitle")
                        }
                        TextBlock {
                            width: parent.width
                            classes: ["secondary", "small"]
                            wrapMode: Text.Wrap
                            text: Tr.text("DeviceAccessTexts.IntakeHint")
                        }
                        ComboBox {
                            width: parent.width
                            model: root.vm ? root.vm.IntakeChoices : null
                            textRole: "Label"
                            selectedIndex: root.vm ? root.vm.SelectedIntakeIndex : -1
                            onPicked: (index) => root.vm.SelectedIntakeIndex = index
                        }
                        Button {
                            width: parent.width
                            text: Tr.text("DeviceAccessTexts.SaveIntake")
                            enabled: root.vm ? !root.busy && root.vm.SaveIntakeCommand.Enabled : false
                            onClicked: root.vm.SaveIntakeCommand.Execute()
                        }
                    }
                }
            }

            Item {
                id: rightColumn
                x: 280 + 18
                width: parent.width - x
                height: parent.height

                TextBlock {
                    anchors.fill: parent
                    visible: root.vm ? !root.vm.HasEditor : true
                    classes: ["secondary"]
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: Tr.text("DeviceAccessTexts.NoGroupHint")
                }

                // the editor of the selected group; its bindings read the editor in place
                Item {
                    id: editorArea
                    readonly property var editor: root.vm ? root.vm.Editor : null
                    anchors.fill: parent
                    visible: root.vm ? root.vm.HasEditor : false
                    enabled: root.canEdit

                    Item {
                        id: editorTop
                        width: parent.width
                        height: Math.max(nameBox.height, allTechnicians.height)
                        TextBox {
                            id: nameBox
                            width: parent.width - allTechnicians.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            maximumLength: 100
                            text: editorArea.editor ? editorArea.editor.Name : ""
                            onTextEdited: if (editorArea.editor) editorArea.editor.Name = text
                            // another group's long name reads from its start
                            onTextChanged: if (!activeFocus) cursorPosition = 0
                        }
                        CheckBox {
                            id: allTechnicians
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width / 2)
                            text: Tr.text("DeviceAccessTexts.AllTechniciansFuture")
                            checked: editorArea.editor ? editorArea.editor.AllTechnicians : false
                            onToggled: if (editorArea.editor) editorArea.editor.AllTechnicians = checked
                        }
                    }

                    Column {
                        id: editorBottom
                        anchors.bottom: parent.bottom
                        width: parent.width
                        spacing: 10
                        Border {
                            width: parent.width
                            height: implicitHeight
                            classes: ["alert", "warning"]
                            visible: editorArea.editor ? editorArea.editor.HasLoss : false
                            TextBlock {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: editorArea.editor ? editorArea.editor.Loss : ""
                            }
                        }
                        Border {
                            width: parent.width
                            height: implicitHeight
                            classes: ["alert", "danger"]
                            visible: editorArea.editor ? editorArea.editor.IsDeleteConfirming : false
                            TextBlock {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: editorArea.editor ? editorArea.editor.DeleteConfirmation : ""
                            }
                        }
                        Item {
                            width: parent.width
                            height: Math.max(deleteButton.height, saveButton.height)
                            Button {
                                id: deleteButton
                                classes: ["danger"]
                                text: editorArea.editor ? editorArea.editor.DeleteLabel : ""
                                enabled: root.vm ? root.vm.DeleteGroupCommand.Enabled : false
                                onClicked: root.vm.DeleteGroupCommand.Execute()
                            }
                            Button {
                                id: saveButton
                                anchors.right: parent.right
                                classes: ["accent"]
                                text: editorArea.editor ? editorArea.editor.SaveLabel : ""
                                enabled: root.vm ? root.vm.SaveGroupCommand.Enabled : false
                                onClicked: root.vm.SaveGroupCommand.Execute()
                            }
                        }
                    }

                    // computers and technicians, side by side
                    Item {
                        id: memberGrid
                        y: editorTop.height + 12
                        width: parent.width
                        height: Math.max(0, editorBottom.y - 12 - y)
                        readonly property real columnWidth: (width - 16) / 2

                        Item {
                            width: memberGrid.columnWidth
                            height: parent.height
                            TextBlock {
                                id: devicesTitle
                                width: parent.width
                                classes: ["heading"]
                                elide: Text.ElideRight
                                text: Tr.text("DeviceAccessTexts.Devices")
                            }
                            Card {
                                y: devicesTitle.height + 6
                                width: parent.width
                                height: Math.max(0, parent.height - y)
                                horizontalPadding: 8
                                verticalPadding: 8
                                CheckList {
                                    anchors.fill: parent
                                    checks: editorArea.editor ? editorArea.editor.Devices : []
                                }
                            }
                        }

                        Item {
                            x: memberGrid.columnWidth + 16
                            width: memberGrid.columnWidth
                            height: parent.height
                            TextBlock {
                                id: techniciansTitle
                                width: parent.width
                                classes: ["heading"]
                                elide: Text.ElideRight
                                text: Tr.text("DeviceAccessTexts.Technicians")
                            }
                            TextBlock {
                                id: allTechniciansHint
                                y: techniciansTitle.height + 6
                                width: parent.width
                                visible: editorArea.editor ? editorArea.editor.AllTechnicians : false
                                classes: ["secondary", "small"]
                                wrapMode: Text.Wrap
                                text: Tr.text("DeviceAccessTexts.AllTechniciansHint")
                            }
                            Card {
                                y: techniciansTitle.height + 6 + (allTechniciansHint.visible ? allTechniciansHint.height : 0)
                                width: parent.width
                                height: Math.max(0, parent.height - y)
                                visible: editorArea.editor ? editorArea.editor.HasMemberList : false
                                horizontalPadding: 8
                                verticalPadding: 8
                                CheckList {
                                    anchors.fill: parent
                                    checks: editorArea.editor ? editorArea.editor.Technicians : []
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
