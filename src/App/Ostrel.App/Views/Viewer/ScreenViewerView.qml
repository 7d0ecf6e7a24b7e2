import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrel.App.Views.Chat
import Ostrel.App.Views.Viewer
import Ostrel.App.Themes
import Ostrel.Localization

// One support session's screen: the toolbar with its three menus and two
// flyouts at the top, the chat panel at the right (hidden at first), the
// video host with the screens, the overlay text, the customer's camera and
// the full-screen bar in the rest. The code-behind (ScreenViewerView.cpp)
// takes every named control once the tree is built and drives them; only the
// toolbar's microphone, camera and chat toggles are bound here, to the
// session's chat (each button's `dataContext`).
ScreenViewerViewBase {
    id: root
    readonly property var palette: VariantScope.palette

    Styled.sheet: "ScreenViewerStyles.txt"
    implicitWidth: 1280
    implicitHeight: 800

    Rectangle {
        anchors.fill: parent
        color: root.palette.VideoBrush
    }

    // top: the toolbar
    ToolBar {
        id: toolbar
        objectName: "Toolbar"
        width: root.width
        // Too narrow for the whole row (the window's smallest width is): the
        // brand mark and the menus' arrows go, the Files and Close buttons
        // keep their icons only. Still too narrow, the left part is cut at
        // its end, never the tools and Close at the right.
        property real fullWidth: 0
        readonly property bool compact: fullWidth > availableWidth

        RowLayout {
            id: columns
            width: parent.width
            spacing: 6
            onImplicitWidthChanged: if (!toolbar.compact) toolbar.fullWidth = implicitWidth

            // columns 0 to 2, cut at their end when the window is too narrow
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                implicitWidth: leftColumns.implicitWidth
                implicitHeight: leftColumns.implicitHeight
                clip: true

                RowLayout {
                    id: leftColumns
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    // column 0: the brand mark and the menu and file buttons
                    RowLayout {
                        id: menusPanel
                        objectName: "MenusPanel"
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 2

                        ArtImage {
                            visible: !toolbar.compact
                            art: "TnMarkImage"
                            fillMode: ArtImage.Uniform
                            Layout.preferredHeight: 18
                            Layout.preferredWidth: implicitHeight > 0 ? Math.round(implicitWidth * 18 / implicitHeight) : 18
                            Layout.alignment: Qt.AlignVCenter
                            Layout.rightMargin: 8
                        }

                        ToolButton {
                            id: actionsMenuButton
                            objectName: "ActionsMenuButton"
                            classes: ["menu"]
                            text: Tr.text("ScreenTexts.ActionsMenu")
                            iconKind: toolbar.compact ? "" : "chevron-bas"
                            iconSize: 13
                            iconAfterText: true
                            spacing: 6
                            Accessible.name: Tr.text("ScreenTexts.ActionsMenuName")
                            onClicked: actionsMenu.open()

                            Menu {
                                id: actionsMenu
                                objectName: "ActionsMenu"
                                y: actionsMenuButton.height

                                MenuItem {
                                    objectName: "MenuInput"
                                    checkable: true
                                    text: Tr.text("ScreenTexts.Input")
                                    toolTip: Tr.text("ScreenTexts.InputMenuTip")
                                }
                                MenuSeparator {}
                                Menu {
                                    id: sendKeysMenu
                                    objectName: "SendKeysMenu"
                                    title: Tr.text("ScreenTexts.SendKeys")
                                    MenuItem { objectName: "KeyWindows"; text: Tr.text("ScreenTexts.KeyWindows") }
                                    MenuItem { objectName: "KeyDesktop"; text: Tr.text("ScreenTexts.KeyDesktop") }
                                    MenuItem { objectName: "KeyRun"; text: Tr.text("ScreenTexts.KeyRun") }
                                    MenuItem { objectName: "KeyExplorer"; text: Tr.text("ScreenTexts.KeyExplorer") }
                                    MenuItem { objectName: "KeyAltTab"; text: Tr.text("ScreenTexts.KeyAltTab") }
                                    MenuItem { objectName: "KeyTaskManager"; text: Tr.text("ScreenTexts.KeyTaskManager") }
                                    MenuSeparator { objectName: "SecureAttentionSeparator" }
                                    MenuItem {
                                        objectName: "MenuSecureAttention"
                                        text: Tr.text("ScreenTexts.SecureAttention")
                                        // shown only: the keys themselves are the viewer's
                                        gestureText: "Ctrl+Alt+End"
                                        toolTip: Tr.text("ScreenTexts.SecureAttentionTip")
                                    }
                                }
                                MenuItem {
                                    objectName: "KeyPasteText"
                                    text: Tr.text("ScreenTexts.PasteKeystrokes")
                                    toolTip: Tr.text("ScreenTexts.PasteKeystrokesTip")
                                }
                                MenuItem {
                                    objectName: "MenuWakeDisplay"
                                    text: Tr.text("ScreenTexts.WakeDisplay")
                                    toolTip: Tr.text("ScreenTexts.WakeDisplayTip")
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "MenuComputerInfo"
                                    text: Tr.text("ScreenTexts.ComputerInfo")
                                    toolTip: Tr.text("ScreenTexts.ComputerInfoTip")
                                }
                                Menu {
                                    id: transferMenu
                                    objectName: "MenuTransfer"
                                    entryVisible: false
                                    title: Tr.text("SessionsTexts.TransferSection")
                                    toolTip: Tr.text("SessionsTexts.TransferHint")
                                    // replaced as a whole by the view at each step: plain lines
                                    // ({text, enabled}) or colleagues (their labels), never both
                                    property var lines: []
                                    property var colleagues: []
                                    // a line (choice -1), or a colleague's invite (0) or pass (1)
                                    signal picked(int index, int choice)

                                    Instantiator {
                                        model: transferMenu.lines
                                        delegate: MenuItem {
                                            required property var modelData
                                            required property int index
                                            // names come from the server
                                            plainText: modelData.text
                                            enabled: modelData.enabled
                                            onTriggered: transferMenu.picked(index, -1)
                                        }
                                        onObjectAdded: (index, object) => transferMenu.insertItem(index, object)
                                        onObjectRemoved: (index, object) => transferMenu.removeItem(object)
                                    }
                                    Instantiator {
                                        model: transferMenu.colleagues
                                        delegate: Menu {
                                            id: colleagueMenu
                                            required property var modelData
                                            required property int index
                                            plainTitle: modelData
                                            MenuItem {
                                                text: Tr.text("SessionsTexts.InviteTo")
                                                onTriggered: transferMenu.picked(colleagueMenu.index, 0)
                                            }
                                            MenuItem {
                                                text: Tr.text("SessionsTexts.TransferTo")
                                                onTriggered: transferMenu.picked(colleagueMenu.index, 1)
                                            }
                                        }
                                        onObjectAdded: (index, object) => transferMenu.insertMenu(index, object)
                                        onObjectRemoved: (index, object) => transferMenu.removeMenu(object)
                                    }
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "MenuLock"
                                    text: Tr.text("ScreenTexts.Lock")
                                    toolTip: Tr.text("ScreenTexts.LockTip")
                                }
                                MenuItem {
                                    objectName: "MenuRestart"
                                    text: Tr.text("ScreenTexts.RestartMenu")
                                    toolTip: Tr.text("ScreenTexts.RestartMenuTip")
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "MenuClose"
                                    text: Tr.text("ScreenTexts.CloseScreen")
                                    toolTip: Tr.text("ScreenTexts.CloseScreenMenuTip")
                                }
                            }
                        }

                        ToolButton {
                            id: viewMenuButton
                            objectName: "ViewMenuButton"
                            classes: ["menu"]
                            text: Tr.text("ScreenTexts.ViewMenu")
                            iconKind: toolbar.compact ? "" : "chevron-bas"
                            iconSize: 13
                            iconAfterText: true
                            spacing: 6
                            Accessible.name: Tr.text("ScreenTexts.ViewMenuName")
                            onClicked: viewMenu.open()

                            T.ButtonGroup { id: scalingGroup; objectName: "scaling"; exclusive: true }
                            T.ButtonGroup { id: qualityGroup; objectName: "quality"; exclusive: true }
                            T.ButtonGroup { id: screensGroup; objectName: "screens"; exclusive: true }
                            Component {
                                id: screenItem
                                MenuItem {
                                    property int screenPosition: -1
                                    checkable: true
                                    radio: true
                                    T.ButtonGroup.group: screensGroup
                                }
                            }

                            Component {
                                id: resolutionItem
                                MenuItem {
                                    property int entryTop: -1
                                    property int entrySub: -1
                                }
                            }
                            Component { id: resolutionSeparator; MenuSeparator {} }
                            Component { id: resolutionGroup; T.ButtonGroup { exclusive: true } }
                            Component {
                                id: resolutionSubmenu
                                Menu {
                                    id: submenu
                                    function addEntry(kind, text, tip, group, checked, enabled) {
                                        return resolutionMenu.addTo(submenu, kind, text, tip, group, checked, enabled)
                                    }
                                }
                            }
                            Menu {
                                id: viewMenu
                                objectName: "ViewMenu"
                                y: viewMenuButton.height

                                Menu {
                                    objectName: "MenuScreens"
                                    title: Tr.text("ScreenTexts.ScreenMenu")
                                    // the view refills it at each change of the screens
                                    function clearScreens() {
                                        while (count > 0)
                                            removeItem(itemAt(0))
                                    }
                                    function addScreen(label, checked) {
                                        const item = screenItem.createObject(null, { text: label, checked: checked })
                                        addItem(item)
                                        return item
                                    }
                                }
                                MenuItem {
                                    objectName: "MenuDetach"
                                    text: Tr.text("ScreenTexts.Detach")
                                    toolTip: Tr.text("ScreenTexts.DetachMenuTip")
                                }
                                MenuItem {
                                    objectName: "MenuRefresh"
                                    text: Tr.text("ScreenTexts.Refresh")
                                    toolTip: Tr.text("ScreenTexts.RefreshTip")
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "MenuFitWindow"
                                    checkable: true
                                    radio: true
                                    T.ButtonGroup.group: scalingGroup
                                    text: Tr.text("ScreenTexts.FitWindow")
                                    toolTip: Tr.text("ScreenTexts.FitWindowTip")
                                }
                                MenuItem {
                                    objectName: "MenuActualSize"
                                    checkable: true
                                    radio: true
                                    T.ButtonGroup.group: scalingGroup
                                    text: Tr.text("ScreenTexts.ActualSize")
                                    toolTip: Tr.text("ScreenTexts.ActualSizeTip")
                                }
                                Menu {
                                    id: resolutionMenu
                                    objectName: "MenuResolution"
                                    entryVisible: false
                                    title: Tr.text("ResolutionTexts.Menu")
                                    toolTip: Tr.text("ResolutionTexts.MenuTip")
                                    // the view refills it at each opening of the View menu
                                    property var groups: ({})
                                    property var submenus: []
                                    function clearEntries() {
                                        while (count > 0) {
                                            const entry = takeItem(0)
                                            if (entry)
                                                entry.destroy()
                                        }
                                        for (const name in groups)
                                            groups[name].destroy()
                                        groups = {}
                                        for (const submenu of submenus)
                                            submenu.destroy()
                                        submenus = []
                                    }
                                    // kinds: 0 mode, 1 separator, 2 window, 3 original, 4 a screen's submenu
                                    function addEntry(kind, text, tip, group, checked, enabled) {
                                        return resolutionMenu.addTo(resolutionMenu, kind, text, tip, group, checked, enabled)
                                    }
                                    function addTo(target, kind, text, tip, group, checked, enabled) {
                                        if (kind === 1) {
                                            const separator = resolutionSeparator.createObject(null)
                                            target.addItem(separator)
                                            return separator
                                        }
                                        if (kind === 4) {
                                            // owned by this menu, so that it takes the toolbar's variant
                                            const submenu = resolutionSubmenu.createObject(resolutionMenu, { title: text })
                                            submenus = submenus.concat([submenu])
                                            target.addMenu(submenu)
                                            return submenu
                                        }
                                        const item = resolutionItem.createObject(null, {
                                            text: text, toolTip: tip, checkable: kind === 0, radio: kind === 0,
                                            checked: checked, enabled: enabled })
                                        if (kind === 0) {
                                            if (!groups[group]) {
                                                const made = resolutionGroup.createObject(null, { objectName: group })
                                                const all = groups
                                                all[group] = made
                                                groups = all
                                            }
                                            groups[group].addButton(item)
                                        }
                                        target.addItem(item)
                                        return item
                                    }
                                }
                                Menu {
                                    id: qualityMenu
                                    objectName: "QualityMenu"
                                    title: Tr.text("ScreenTexts.Quality")
                                    MenuItem {
                                        objectName: "MenuQualityAutomatic"
                                        checkable: true
                                        radio: true
                                        T.ButtonGroup.group: qualityGroup
                                        text: Tr.text("ScreenTexts.QualityAutomatic")
                                        toolTip: Tr.text("ScreenTexts.QualityAutomaticTip")
                                    }
                                    MenuItem {
                                        objectName: "MenuQualitySpeed"
                                        checkable: true
                                        radio: true
                                        T.ButtonGroup.group: qualityGroup
                                        text: Tr.text("ScreenTexts.QualitySpeed")
                                        toolTip: Tr.text("ScreenTexts.QualitySpeedTip")
                                    }
                                    MenuItem {
                                        objectName: "MenuQualityQuality"
                                        checkable: true
                                        radio: true
                                        T.ButtonGroup.group: qualityGroup
                                        text: Tr.text("ScreenTexts.QualityQuality")
                                        toolTip: Tr.text("ScreenTexts.QualityQualityTip")
                                    }
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "MenuBackground"
                                    checkable: true
                                    text: Tr.text("ScreenTexts.PlainBackground")
                                    toolTip: Tr.text("ScreenTexts.PlainBackgroundTip")
                                }
                                MenuItem {
                                    objectName: "MenuFullScreen"
                                    text: Tr.text("ScreenTexts.FullScreen")
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "MenuCaptureSave"
                                    text: Tr.text("ScreenTexts.CaptureSave")
                                    toolTip: Tr.text("ScreenTexts.CaptureSaveTip")
                                }
                                MenuItem {
                                    objectName: "MenuCaptureCopy"
                                    text: Tr.text("ScreenTexts.CaptureCopy")
                                    toolTip: Tr.text("ScreenTexts.CaptureCopyTip")
                                }
                            }
                        }

                        ToolButton {
                            id: communicationMenuButton
                            objectName: "CommunicationMenuButton"
                            classes: ["menu"]
                            text: Tr.text("ScreenTexts.CommunicationMenu")
                            iconKind: toolbar.compact ? "" : "chevron-bas"
                            iconSize: 13
                            iconAfterText: true
                            spacing: 6
                            Accessible.name: Tr.text("ScreenTexts.CommunicationMenuName")
                            onClicked: communicationMenu.open()

                            Menu {
                                id: communicationMenu
                                objectName: "CommunicationMenu"
                                y: communicationMenuButton.height

                                MenuItem { objectName: "MenuChat"; checkable: true; text: Tr.text("ScreenTexts.Chat") }
                                MenuItem { objectName: "MenuMicrophone"; checkable: true; text: Tr.text("ScreenTexts.Microphone") }
                                MenuItem { objectName: "MenuCamera"; checkable: true; text: Tr.text("ScreenTexts.Camera") }
                                MenuItem {
                                    objectName: "MenuClientCamera"
                                    checkable: true
                                    text: Tr.text("ScreenTexts.ClientCameraThumbnail")
                                    toolTip: Tr.text("ScreenTexts.ClientCameraThumbnailTip")
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "MenuAudio"
                                    checkable: true
                                    text: Tr.text("ScreenTexts.ClientAudio")
                                    toolTip: Tr.text("ScreenTexts.ClientAudioMenuTip")
                                }
                                MenuItem { objectName: "MenuVolume"; text: Tr.text("ScreenTexts.Volume") }
                            }
                        }

                        // its hint shows while it is disabled too: the hover is the wrapper's
                        Item {
                            implicitWidth: filesButton.implicitWidth
                            implicitHeight: filesButton.implicitHeight
                            Layout.alignment: Qt.AlignVCenter
                            HoverHandler { id: filesHover }
                            ToolButton {
                                id: filesButton
                                objectName: "FilesButton"
                                anchors.fill: parent
                                text: Tr.text("ScreenTexts.FilesMenu")
                                display: toolbar.compact ? T.AbstractButton.IconOnly : T.AbstractButton.TextBesideIcon
                                Accessible.name: text
                                iconKind: "dossier"
                                iconSize: 15
                                spacing: 6
                                ToolTip {
                                    text: Tr.text("FilesTexts.OpenFilesTip")
                                    visible: filesHover.hovered || filesButton.hovered
                                }
                            }
                        }

                        // the restart confirmation, which only the code-behind opens
                        Popup {
                            id: restartConfirmation
                            objectName: "RestartConfirmation"
                            parent: menusPanel
                            x: 0
                            y: menusPanel.height
                            padding: 16
                            // the stack and its margin of 4 around it
                            contentWidth: 360 + 8
                            contentHeight: restartColumn.implicitHeight + 8

                            ColumnLayout {
                                id: restartColumn
                                width: 360
                                spacing: 10
                                // the content's own margin
                                x: 4
                                y: 4
                                TextBlock {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    font.weight: Font.DemiBold
                                    text: Tr.text("ScreenTexts.RestartConfirmTitle")
                                }
                                TextBlock {
                                    Layout.fillWidth: true
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    text: Tr.text("ScreenTexts.RestartConfirmText")
                                }
                                TextBlock {
                                    objectName: "RestartError"
                                    Layout.fillWidth: true
                                    classes: ["small", "error"]
                                    wrapMode: Text.Wrap
                                    visible: false
                                }
                                RowLayout {
                                    Layout.alignment: Qt.AlignRight
                                    spacing: 8
                                    Button {
                                        objectName: "RestartCancelButton"
                                        text: Tr.text("ScreenTexts.Cancel")
                                    }
                                    Button {
                                        objectName: "RestartConfirmButton"
                                        classes: ["accent"]
                                        text: Tr.text("ScreenTexts.Restart")
                                    }
                                }
                            }
                        }
                    }

                    // column 1: the link group
                    RowLayout {
                        Layout.alignment: Qt.AlignVCenter
                        Layout.leftMargin: 10
                        spacing: 8

                        Ellipse {
                            objectName: "LinkDot"
                            Styled.name: "LinkDot"
                            width: 8
                            height: 8
                            Layout.alignment: Qt.AlignVCenter
                        }
                        ToolButton {
                            objectName: "RetryButton"
                            classes: ["accent"]
                            visible: false
                            text: Tr.text("ScreenTexts.Retry")
                            iconKind: "actualiser"
                            iconSize: 16
                            spacing: 8
                        }
                        Item {
                            id: recordingBadge
                            objectName: "RecordingBadge"
                            visible: false
                            implicitWidth: recordingRow.implicitWidth
                            implicitHeight: recordingRow.implicitHeight
                            Layout.alignment: Qt.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: Tr.text("ScreenTexts.RecordingTip")
                            // the whole badge, gaps included, shows the hint
                            HoverHandler { id: recordingHover }
                            Row {
                                id: recordingRow
                                spacing: 6
                                Ellipse {
                                    classes: ["recording"]
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                TextBlock {
                                    classes: ["recording"]
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Tr.text("ScreenTexts.Recording")
                                }
                            }
                            ToolTip {
                                text: Tr.text("ScreenTexts.RecordingTip")
                                visible: recordingHover.hovered
                            }
                        }
                        ToolButton {
                            objectName: "ClientCopyButton"
                            classes: ["accent"]
                            visible: false
                            text: Tr.text("ScreenTexts.ClientCopyTake")
                            iconKind: "copier"
                            iconSize: 16
                            spacing: 8
                            Accessible.name: Tr.text("ScreenTexts.ClientCopyTake")
                        }
                    }

                    // column 2: the status line, cut to the width left
                    TextBlock {
                        id: statusText
                        objectName: "StatusText"
                        Styled.name: "StatusText"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        Layout.minimumWidth: 0
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        wrapMode: Text.NoWrap
                        // the view writes the status and its latency detail here
                        property string toolTip: ""
                        HoverHandler { id: statusHover }
                        ToolTip {
                            text: statusText.toolTip
                            visible: statusHover.hovered && statusText.toolTip !== ""
                        }
                    }
                }
            }

            // column 3: the screen group
            RowLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: 4
                ComboBox {
                    id: screenPicker
                    objectName: "ScreenPicker"
                    visible: false
                    Layout.minimumWidth: 170
                    Layout.alignment: Qt.AlignVCenter
                    ToolTip {
                        text: Tr.text("ScreenTexts.ScreenPickerTip")
                        visible: screenPicker.hovered
                    }
                }
                ToolButton {
                    id: detachButton
                    objectName: "DetachButton"
                    classes: ["icon"]
                    visible: false
                    iconKind: "detacher"
                    iconSize: 16
                    Accessible.name: Tr.text("ScreenTexts.Detach")
                    ToolTip {
                        text: Tr.text("ScreenTexts.DetachTip")
                        visible: detachButton.hovered
                    }
                }
            }

            // column 4: the tool group between two separators
            RowLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Border { classes: ["toolsep"] }
                ToolButton {
                    id: inputBox
                    objectName: "InputBox"
                    classes: ["icon"]
                    checkable: true
                    checked: true
                    iconKind: "souris"
                    iconName: "InputIcon"
                    iconSize: 16
                    Accessible.name: Tr.text("ScreenTexts.Input")
                    toolTip: Tr.text("ScreenTexts.InputTip")
                }
                ToolButton {
                    id: audioButton
                    objectName: "AudioButton"
                    classes: ["icon"]
                    iconKind: "son-3"
                    iconName: "AudioIcon"
                    iconSize: 16
                    Accessible.name: Tr.text("ScreenTexts.ClientAudio")
                    // not the button's own tooltip: this one gives way to the flyout
                    property string tipText: Tr.text("ScreenTexts.AudioTip")
                    onClicked: soundFlyout.open()
                    ToolTip {
                        text: audioButton.tipText
                        visible: audioButton.hovered && !soundFlyout.visible
                    }

                    // the sound flyout, right edges aligned with the button
                    Popup {
                        id: soundFlyout
                        objectName: "SoundFlyout"
                        x: audioButton.width - width
                        y: audioButton.height
                        padding: 16
                        contentWidth: 290 + 8
                        contentHeight: soundColumn.implicitHeight + 8

                        ColumnLayout {
                            id: soundColumn
                            width: 290
                            spacing: 14
                            x: 4
                            y: 4
                            Switch {
                                id: audioSwitch
                                objectName: "AudioSwitch"
                                Layout.fillWidth: true
                                checked: true
                                text: checked ? Tr.text("ScreenTexts.AudioOn") : Tr.text("ScreenTexts.AudioOff")
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 10
                                LineIcon {
                                    objectName: "VolumeIcon"
                                    kind: "son-3"
                                    Layout.alignment: Qt.AlignVCenter
                                }
                                Slider {
                                    objectName: "VolumeSlider"
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignVCenter
                                    from: 0
                                    to: 100
                                    value: 100
                                    stepSize: 5
                                    largeChange: 10
                                }
                                TextBlock {
                                    objectName: "VolumeLabel"
                                    Layout.preferredWidth: 48
                                    Layout.alignment: Qt.AlignVCenter
                                    horizontalAlignment: Text.AlignRight
                                    font.weight: Font.Medium
                                    text: "100 %"
                                }
                            }
                            TextBlock {
                                Layout.fillWidth: true
                                classes: ["secondary", "small"]
                                wrapMode: Text.Wrap
                                text: Tr.text("ScreenTexts.AudioNote")
                            }
                        }
                    }
                }
                Item {
                    implicitWidth: microphoneButton.implicitWidth
                    implicitHeight: microphoneButton.implicitHeight
                    Layout.alignment: Qt.AlignVCenter
                    HoverHandler { id: microphoneHover }
                    CommandToggleButton {
                        id: microphoneButton
                        objectName: "MicrophoneButton"
                        property QtObject dataContext: null
                        anchors.fill: parent
                        classes: ["tool", "icon"]
                        iconSize: 16
                        checked: dataContext ? dataContext.IsMicrophoneOn : false
                        iconKind: dataContext ? dataContext.MicrophoneIcon : "micro"
                        enabled: dataContext ? dataContext.ToggleMicrophoneCommand.Enabled : false
                        Accessible.name: Tr.text("ScreenTexts.Microphone")
                        onClicked: dataContext.ToggleMicrophoneCommand.Execute()
                        ToolTip {
                            text: microphoneButton.dataContext ? microphoneButton.dataContext.MicrophoneTip : ""
                            visible: (microphoneHover.hovered || microphoneButton.hovered) && text !== ""
                        }
                    }
                }
                Item {
                    implicitWidth: cameraButton.implicitWidth
                    implicitHeight: cameraButton.implicitHeight
                    Layout.alignment: Qt.AlignVCenter
                    HoverHandler { id: cameraHover }
                    CommandToggleButton {
                        id: cameraButton
                        objectName: "CameraButton"
                        property QtObject dataContext: null
                        anchors.fill: parent
                        classes: ["tool", "icon"]
                        iconSize: 16
                        checked: dataContext ? dataContext.IsCameraOn : false
                        iconKind: dataContext ? dataContext.CameraIcon : "camera"
                        enabled: dataContext ? dataContext.ToggleCameraCommand.Enabled : false
                        Accessible.name: Tr.text("ScreenTexts.Camera")
                        onClicked: dataContext.ToggleCameraCommand.Execute()
                        ToolTip {
                            text: cameraButton.dataContext ? cameraButton.dataContext.CameraTip : ""
                            visible: (cameraHover.hovered || cameraButton.hovered) && text !== ""
                        }
                    }
                }
                ToolButton {
                    id: chatToggle
                    objectName: "ChatToggle"
                    property QtObject dataContext: null
                    classes: ["icon"]
                    checkable: true
                    Accessible.name: Tr.text("ScreenTexts.Chat")
                    contentItem: Item {
                        implicitWidth: chatContent.implicitWidth
                        implicitHeight: chatContent.implicitHeight
                        Row {
                            id: chatContent
                            spacing: 6
                            anchors.centerIn: parent
                            LineIcon {
                                kind: "discussion"
                                size: 16
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Border {
                                objectName: "UnreadBadge"
                                classes: ["count"]
                                anchors.verticalCenter: parent.verticalCenter
                                visible: chatToggle.dataContext ? chatToggle.dataContext.HasUnread : false
                                TextBlock {
                                    objectName: "UnreadText"
                                    text: chatToggle.dataContext ? chatToggle.dataContext.UnreadLabel : ""
                                }
                            }
                        }
                    }
                    ToolTip {
                        text: Tr.text("ScreenTexts.ChatTip")
                        visible: chatToggle.hovered
                    }
                }
                ToolButton {
                    id: fullScreenButton
                    objectName: "FullScreenButton"
                    classes: ["icon"]
                    iconKind: "plein-ecran"
                    iconSize: 16
                    Accessible.name: Tr.text("ScreenTexts.FullScreen")
                    ToolTip {
                        text: Tr.text("ScreenTexts.FullScreen")
                        visible: fullScreenButton.hovered
                    }
                }
                Border { classes: ["toolsep"] }
            }

            // column 5: close
            ToolButton {
                id: closeButton
                objectName: "CloseButton"
                classes: ["stop"]
                Layout.alignment: Qt.AlignVCenter
                text: Tr.text("ScreenTexts.Close")
                display: toolbar.compact ? T.AbstractButton.IconOnly : T.AbstractButton.TextBesideIcon
                iconKind: "fermer"
                iconSize: 15
                spacing: 6
                Accessible.name: Tr.text("ScreenTexts.CloseScreen")
                ToolTip {
                    text: Tr.text("ScreenTexts.CloseTip")
                    visible: closeButton.hovered
                }
            }
        }
    }

    // right: the chat panel, hidden at first
    Border {
        id: chatPanel
        objectName: "ChatPanel"
        Styled.name: "ChatPanel"
        visible: false
        x: root.width - width
        // full screen hides the toolbar: the rest takes its place
        y: toolbar.visible ? toolbar.height : 0
        width: 380
        height: Math.max(0, root.height - y)

        ChatView {
            objectName: "Chat"
            anchors.fill: parent
        }
    }

    // the rest: the video host
    Item {
        id: videoHost
        objectName: "VideoHost"
        x: 0
        // full screen hides the toolbar: the rest takes its place
        y: toolbar.visible ? toolbar.height : 0
        width: Math.max(0, root.width - (chatPanel.visible ? chatPanel.width : 0))
        height: Math.max(0, root.height - y)

        Rectangle {
            anchors.fill: parent
            color: root.palette.VideoBrush
        }

        // the screens, measured to the viewport until actual size scrolls them
        ScrollView {
            id: screenScroll
            objectName: "ScreenScroll"
            anchors.fill: parent
            // at actual size the arrangement's own size, scrolled when larger
            contentWidth: screenArea.actualSize ? Math.max(availableWidth, screenArea.implicitWidth) : availableWidth
            contentHeight: screenArea.actualSize ? Math.max(availableHeight, screenArea.implicitHeight) : availableHeight
            T.ScrollBar.horizontal.enabled: false
            T.ScrollBar.vertical.enabled: false

            ScreensPanel {
                id: screenArea
                objectName: "ScreenArea"
                width: screenScroll.contentWidth
                height: screenScroll.contentHeight
            }
        }

        // the viewer's messages; clicks pass through to the screens
        TextBlock {
            objectName: "Overlay"
            Styled.name: "Overlay"
            // set by the view: a style change must not bring the message back
            property bool shown: true
            visible: shown
            anchors.centerIn: parent
            width: Math.min(520, implicitWidth, parent.width)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
        }

        // the customer's camera over their screen
        Border {
            id: clientCameraThumbnail
            objectName: "ClientCameraThumbnail"
            Styled.name: "ClientCameraThumbnail"
            visible: false
            // set by the view: where the technician dragged it
            property point offset: Qt.point(0, 0)
            transform: Translate { x: clientCameraThumbnail.offset.x; y: clientCameraThumbnail.offset.y }
            width: 224
            height: 168
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 16
            anchors.bottomMargin: 16
            HoverHandler {
                id: thumbnailHover
                cursorShape: Qt.SizeAllCursor
            }
            ToolTip {
                text: Tr.text("ScreenTexts.ClientCameraThumbnailTip")
                visible: thumbnailHover.hovered
            }

            // inside the frame's line
            Item {
                VariantScope.variant: ThemeManager.sideVariant
                x: clientCameraThumbnail.borderThickness.left
                y: clientCameraThumbnail.borderThickness.top
                width: parent.width - x - clientCameraThumbnail.borderThickness.right
                height: parent.height - y - clientCameraThumbnail.borderThickness.bottom

                CameraView {
                    objectName: "ClientCameraView"
                    anchors.fill: parent
                    stretch: CameraView.UniformToFill
                    Accessible.name: Tr.text("ChatTexts.ClientCamera")
                }
                ToolButton {
                    id: hideClientCameraButton
                    objectName: "HideClientCameraButton"
                    Styled.name: "HideClientCameraButton"
                    classes: ["icon"]
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    iconKind: "fermer"
                    iconSize: 12
                    Accessible.name: Tr.text("ScreenTexts.HideClientCamera")
                    ToolTip {
                        text: Tr.text("ScreenTexts.HideClientCamera")
                        visible: hideClientCameraButton.hovered
                    }
                }
            }
        }

        // full screen: the bar hanging from the top edge
        Border {
            id: floatingBar
            objectName: "FloatingBar"
            classes: ["floating"]
            visible: false
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top

            RowLayout {
                VariantScope.variant: ThemeManager.sideVariant
                spacing: 6

                ArtImage {
                    art: "TnMarkImage"
                    fillMode: ArtImage.Uniform
                    Layout.preferredHeight: 16
                    Layout.preferredWidth: implicitHeight > 0 ? Math.round(implicitWidth * 16 / implicitHeight) : 16
                    Layout.alignment: Qt.AlignVCenter
                    Layout.leftMargin: 6
                }
                TextBlock {
                    objectName: "FloatingTitle"
                    Styled.name: "FloatingTitle"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.leftMargin: 2
                    Layout.rightMargin: 6
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                }
                ToolButton {
                    id: floatingInputBox
                    objectName: "FloatingInputBox"
                    checkable: true
                    iconKind: "souris"
                    iconName: "FloatingInputIcon"
                    iconSize: 16
                    Accessible.name: Tr.text("ScreenTexts.Input")
                    toolTip: Tr.text("ScreenTexts.Input")
                }
                ToolButton {
                    objectName: "FloatingClientCopyButton"
                    visible: false
                    text: Tr.text("ScreenTexts.ClientCopyTake")
                    iconKind: "copier"
                    iconSize: 16
                    spacing: 8
                    Accessible.name: Tr.text("ScreenTexts.ClientCopyTake")
                }
                ToolButton {
                    objectName: "ExitFullScreenButton"
                    text: Tr.text("ScreenTexts.ExitFullScreen")
                    iconKind: "quitter-plein-ecran"
                    iconSize: 16
                    spacing: 8
                }
            }
        }
    }
}
