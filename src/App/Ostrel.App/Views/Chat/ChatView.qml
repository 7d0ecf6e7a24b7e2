import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrel.App.Views.Chat
import Ostrel.App.Themes
import Ostrel.Localization

// One request's chat: the camera pictures at the top, the composer at the
// bottom, the message and file rows between them. `dataContext` is the
// request's ChatSessionViewModel; the code-behind is ChatView.cpp.
ChatViewBase {
    id: root
    readonly property var palette: VariantScope.palette
    readonly property var vm: root.chat

    Styled.sheet: "ChatStyles.txt"
    implicitWidth: 440
    implicitHeight: 640

    Rectangle {
        anchors.fill: parent
        color: root.palette.PageBrush
    }

    // top: the cameras
    Border {
        id: video
        objectName: "VideoArea"
        classes: ["video"]
        visible: root.vm ? root.vm.HasVideo : false
        width: root.width
        height: visible ? Math.max(clientCamera.visible ? 240 : 0, ownRow.visible ? 90 + 16 : 0) + 2 : 0

        CameraView {
            id: clientCamera
            objectName: "ClientCamera"
            width: video.width - 2
            height: 240
            x: 1
            y: 1
            visible: root.vm ? root.vm.IsClientCameraOn : false
            picture: root.vm ? root.vm.ClientCamera : null
            stretch: CameraView.Uniform
            Accessible.name: Tr.text("ChatTexts.ClientCamera")
        }

        RowLayout {
            id: ownRow
            objectName: "OwnCameraRow"
            visible: root.vm ? root.vm.IsCameraOn : false
            x: 8
            width: video.width - 16
            y: video.height - height - 8
            spacing: 8

            Border {
                objectName: "CameraBadge"
                classes: ["camera-badge"]
                Layout.alignment: Qt.AlignBottom | Qt.AlignLeft
                Layout.maximumWidth: ownRow.width - 128
                width: Math.min(implicitWidth, Layout.maximumWidth)
                Row {
                    spacing: 6
                    Ellipse { anchors.verticalCenter: parent.verticalCenter }
                    TextBlock {
                        objectName: "CameraBadgeText"
                        width: Math.min(implicitWidth, ownRow.width - 128 - 32)
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: Tr.text("ChatTexts.CameraOnBadge")
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Border {
                objectName: "OwnCameraTile"
                classes: ["camera-tile"]
                Layout.alignment: Qt.AlignBottom | Qt.AlignRight
                CameraView {
                    objectName: "OwnCamera"
                    x: 1
                    y: 1
                    width: 118
                    height: 88
                    mirror: true
                    stretch: CameraView.UniformToFill
                    picture: root.vm ? root.vm.OwnCamera : null
                    Accessible.name: Tr.text("ChatTexts.OwnCamera")
                }
            }
        }
    }

    // bottom: the composer
    Border {
        id: composer
        objectName: "Composer"
        classes: ["composer"]
        width: root.width
        y: root.height - height
        height: composerColumn.implicitHeight + padding.top + padding.bottom

        ColumnLayout {
            id: composerColumn
            width: parent.width
            spacing: 8

            TextBlock {
                objectName: "ErrorLine"
                Layout.fillWidth: true
                classes: ["error", "small"]
                visible: root.vm ? root.vm.HasError : false
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.vm ? root.vm.ErrorMessage : ""
            }

            Border {
                objectName: "ClientMicrophoneLine"
                classes: ["client-microphone"]
                Layout.fillWidth: true
                visible: root.vm ? root.vm.IsClientMicrophoneOn : false
                RowLayout {
                    width: parent.width
                    spacing: 6
                    LineIcon { objectName: "ClientMicrophoneIcon"; kind: "micro"; size: 16; Layout.alignment: Qt.AlignTop }
                    TextBlock {
                        Layout.fillWidth: true
                        classes: ["small"]
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: Tr.text("ChatTexts.ClientMicrophoneOn")
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                ScrollView {
                    id: draftScroll
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(120, draftBox.implicitHeight)
                    Layout.alignment: Qt.AlignBottom
                    contentWidth: availableWidth

                    TextArea {
                        id: draftBox
                        objectName: "DraftBox"
                        enabled: root.vm ? root.vm.CanChat : false
                        wrapMode: TextEdit.Wrap
                        placeholderText: Tr.text("ChatTexts.MessagePlaceholder")
                        implicitHeight: Math.max(40, contentHeight + topPadding + bottomPadding)
                    }
                }

                IconButton {
                    id: sendButton
                    objectName: "SendButton"
                    classes: ["accent"]
                    iconKind: "envoyer"
                    Layout.alignment: Qt.AlignBottom
                    enabled: root.vm ? root.vm.SendCommand.Enabled : false
                    Accessible.name: Tr.text("ChatTexts.Send")
                    onClicked: root.vm.SendCommand.Execute()
                    ToolTip { text: Tr.text("ChatTexts.Send"); visible: sendButton.hovered }
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 6

                CommandToggleButton {
                    id: microphoneButton
                    objectName: "MicrophoneButton"
                    classes: ["small"]
                    iconSize: 16
                    checked: root.vm ? root.vm.IsMicrophoneOn : false
                    iconKind: root.vm ? root.vm.MicrophoneIcon : ""
                    text: root.vm ? root.vm.MicrophoneLabel : ""
                    enabled: root.vm ? root.vm.ToggleMicrophoneCommand.Enabled : false
                    onClicked: root.vm.ToggleMicrophoneCommand.Execute()
                    ToolTip {
                        text: root.vm ? root.vm.MicrophoneTip : ""
                        visible: microphoneButton.hovered && text !== ""
                    }
                }
                CommandToggleButton {
                    id: cameraButton
                    objectName: "CameraButton"
                    classes: ["small"]
                    iconSize: 16
                    checked: root.vm ? root.vm.IsCameraOn : false
                    iconKind: root.vm ? root.vm.CameraIcon : ""
                    text: root.vm ? root.vm.CameraLabel : ""
                    enabled: root.vm ? root.vm.ToggleCameraCommand.Enabled : false
                    onClicked: root.vm.ToggleCameraCommand.Execute()
                    ToolTip {
                        text: root.vm ? root.vm.CameraTip : ""
                        visible: cameraButton.hovered && text !== ""
                    }
                }
                Button {
                    id: filesButton
                    objectName: "FilesButton"
                    classes: ["small"]
                    iconSize: 16
                    iconKind: "dossier"
                    text: Tr.text("FilesTexts.OpenFiles")
                    enabled: root.vm ? root.vm.CanSendFiles : false
                    onClicked: root.openFiles()
                    ToolTip {
                        text: Tr.text("FilesTexts.OpenFilesTip")
                        visible: filesButton.hovered
                    }
                }
            }

            TextBlock {
                objectName: "HintLine"
                Layout.fillWidth: true
                classes: ["secondary", "small"]
                visible: text !== ""
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.vm ? root.vm.Hint : ""
            }
        }
    }

    // fill: the rows
    ListView {
        id: scroller
        objectName: "Scroller"
        y: video.height
        width: root.width
        height: Math.max(0, composer.y - y)
        clip: true
        model: root.vm ? root.vm.Items : null
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        topMargin: 8
        bottomMargin: 8
        spacing: 0
        T.ScrollBar.vertical: ScrollBar { objectName: "ScrollerBar" }

        delegate: Item {
            id: rowItem
            required property var item
            required property string kind
            width: ListView.view.width
            height: bubble.height + bubble.marginTop + bubble.marginBottom

            Border {
                id: bubble
                readonly property bool mine: rowItem.item ? rowItem.item.IsMine : false
                readonly property real marginLeft: styleValues.Margin ? styleValues.Margin.left : 0
                readonly property real marginRight: styleValues.Margin ? styleValues.Margin.right : 0
                readonly property real marginTop: styleValues.Margin ? styleValues.Margin.top : 0
                readonly property real marginBottom: styleValues.Margin ? styleValues.Margin.bottom : 0
                readonly property real available: rowItem.width - 24 - marginLeft - marginRight
                objectName: "Bubble"
                classes: mine ? ["bubble", "mine"] : ["bubble"]
                x: 12 + (mine ? rowItem.width - 24 - width - marginRight : marginLeft)
                y: marginTop
                width: Math.min(available, (loader.item ? loader.item.naturalWidth : 0) + padding.left + padding.right)
                height: loader.height + padding.top + padding.bottom

                Loader {
                    id: loader
                    width: parent.width
                    sourceComponent: rowItem.kind === "file" ? fileRow : textRow
                    property var row: rowItem.item
                }
            }
        }
    }

    EmptyState {
        objectName: "EmptyState"
        visible: root.vm ? root.vm.IsEmpty : false
        anchors.centerIn: scroller
        width: Math.min(320, scroller.width - 32)
        iconKind: "discussion"
        hint: Tr.text("ChatTexts.EmptyHint")
    }

    Component {
        id: textRow
        Column {
            readonly property var row: parent ? parent.row : null
            readonly property real naturalWidth: Math.max(header.implicitWidth, body.implicitWidth)
            spacing: 2
            TextBlock {
                id: header
                objectName: "Author"
                width: Math.min(implicitWidth, parent.width)
                classes: ["secondary", "small"]
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: row ? row.Author + " · " + row.TimeLabel : ""
            }
            TextBlock {
                id: body
                objectName: "MessageText"
                width: Math.min(implicitWidth, parent.width)
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                text: row ? row.Text : ""
            }
        }
    }

    Component {
        id: fileRow
        RowLayout {
            id: fileLine
            readonly property var row: parent ? parent.row : null
            readonly property real naturalWidth: 42 + 10 + Math.max(name.implicitWidth, size.implicitWidth,
                                                                   stateLabel.implicitWidth, buttons.implicitWidth, 160)
            spacing: 10
            Border {
                classes: ["tile"]
                Layout.alignment: Qt.AlignTop
                LineIcon { kind: "fichier"; anchors.centerIn: parent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                TextBlock {
                    id: name
                    objectName: "FileName"
                    Layout.fillWidth: true
                    classes: ["name"]
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    text: fileLine.row ? fileLine.row.Name : ""
                }
                TextBlock {
                    id: size
                    Layout.fillWidth: true
                    classes: ["secondary", "small"]
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: fileLine.row ? fileLine.row.SizeLabel + " · " + fileLine.row.TimeLabel : ""
                }
                ProgressBar {
                    objectName: "FileProgress"
                    Layout.fillWidth: true
                    visible: fileLine.row ? fileLine.row.IsActive : false
                    from: 0
                    to: 100
                    value: fileLine.row ? fileLine.row.Progress : 0
                }
                TextBlock {
                    id: stateLabel
                    objectName: "FileState"
                    Layout.fillWidth: true
                    classes: fileLine.row && fileLine.row.IsFailed ? ["small", "error"] : ["small"]
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    visible: text !== ""
                    text: fileLine.row ? fileLine.row.StateLabel : ""
                }
                Row {
                    id: buttons
                    spacing: 6
                    visible: cancelButton.visible || folderButton.visible
                    Button {
                        id: cancelButton
                        objectName: "CancelFileButton"
                        classes: ["small"]
                        text: Tr.text("FilesTexts.Cancel")
                        visible: fileLine.row ? fileLine.row.CanCancel : false
                        onClicked: root.vm.CancelFileCommand.Execute(fileLine.row)
                    }
                    Button {
                        id: folderButton
                        objectName: "OpenFolderButton"
                        classes: ["small"]
                        iconSize: 16
                        iconKind: "dossier"
                        text: Tr.text("FilesTexts.OpenFolder")
                        visible: fileLine.row ? fileLine.row.CanOpen : false
                        onClicked: root.vm.OpenFolderCommand.Execute(fileLine.row)
                    }
                }
            }
        }
    }
}
