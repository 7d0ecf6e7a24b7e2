import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrel.App.Themes
import Ostrel.Localization

// One managed computer of the device list, the delegate over the devices'
// Devices: tile with presence, name with session badge and update chip,
// presence and detail, the wake result, one main action and the access,
// tabs and manage menus. Everything shown comes from `device`; `devices` is
// the devices view model whose commands the row runs with `device` as
// parameter; `home` is the home view, which closes menus after their
// actions and disarms the removal when the manage menu closes. Names and
// server texts are plain text.
//     ScrolledList { model: devices.Devices; delegate: DeviceRow { devices: ...; home: ... } }
Border {
    id: root
    required property QtObject device
    required property QtObject devices
    required property QtObject home
    // what the home view's handlers act on
    readonly property QtObject dataContext: device

    objectName: "DeviceRow"
    classes: ["row"]
    visible: device.IsShown
    // Not `visible`: that turns false with a hidden section too, and every
    // row would fold to nothing and unfold again at each switch.
    implicitHeight: device.IsShown ? contentImplicitHeight + padding.top + padding.bottom : 0
    // The layout's own height, known as the row is made; its children's box
    // comes a frame later, and a list would make every row to fill the view
    // with rows of no height meanwhile.
    contentImplicitHeight: content.implicitHeight
    Styled.sheet: "DeviceRowStyles.txt"

    // Placed by hand where layouts would place them, on whole pixels: a
    // section of long rows of layouts lays every one out again each time it
    // shows or hides.
    Item {
        id: content
        width: parent.width
        implicitHeight: Math.max(tileStack.height, texts.height, actions.height)
        height: implicitHeight

        // What each part shows by: not its `visible`, which also turns false
        // with a hidden section, and would place every row again at each switch.
        readonly property bool badgeShown: root.device.IsInSession
        readonly property bool chipShown: root.device.HasUpdateChip
        readonly property var actionsShown: [root.device.ShowConnect, root.device.ShowWake, root.device.IsOwnSession,
                                             root.device.IsOtherSession, root.devices.IsAdmin, root.devices.TabsAvailable,
                                             root.device.CanManage]

        // Where a left-to-right flow puts the shown items in a line of this
        // room, going on to a new line `gap` below where one does not fit.
        function flow(items, shown, room, gap) {
            const spots = []
            let x = 0, y = 0, line = 0
            for (let i = 0; i < items.length; ++i) {
                const item = items[i]
                if (!shown[i]) {
                    spots.push({ x: 0, y: 0 })
                    continue
                }
                if (x > 0 && x + item.width > room) {
                    x = 0
                    y += line + gap
                    line = 0
                }
                spots.push({ x: x, y: y })
                x += item.width + gap
                line = Math.max(line, item.height)
            }
            return { spots: spots, height: y + line }
        }
        // Where a left-to-right row puts the shown ones, `gap` apart; its
        // width and height.
        function row(items, shown, gap) {
            const xs = []
            let x = 0, count = 0, height = 0
            for (let i = 0; i < items.length; ++i) {
                if (shown[i]) {
                    x += count > 0 ? gap : 0
                    ++count
                }
                xs.push(x)
                if (shown[i]) {
                    x += items[i].width
                    height = Math.max(height, items[i].height)
                }
            }
            return { xs: xs, width: x, height: height }
        }

        // the tile with its presence dot over it
        Item {
            id: tileStack
            objectName: "DeviceTile"
            y: Math.round((content.height - height) / 2)
            implicitWidth: tile.implicitWidth
            implicitHeight: tile.implicitHeight
            width: implicitWidth
            height: implicitHeight
            Border {
                id: tile
                classes: ["tile"]
                LineIcon {
                    kind: "ecran"
                    x: (tile.width - width) / 2
                    y: (tile.height - height) / 2
                    foreground: tile.styleValues.Foreground ?? tile.foreground
                }
            }
            Ellipse {
                id: dot
                objectName: "PresenceDot"
                classes: root.device.IsInSession ? (root.device.IsOnline ? ["presence", "online", "session"] : ["presence", "session"])
                                                 : (root.device.IsOnline ? ["presence", "online"] : ["presence"])
                readonly property var edge: styleValues.Margin ?? ({ right: 0, bottom: 0 })
                x: tile.width - width - edge.right
                y: tile.height - height - edge.bottom
            }
            HoverHandler { id: tileHover }
            ToolTip {
                objectName: "DeviceTileTip"
                text: root.device.PresenceLabel
                visible: tileHover.hovered && text !== ""
            }
        }

        // the name line over the presence line and the wake result, 3 apart
        Item {
            id: texts
            x: Math.round(tileStack.width + 14)
            y: Math.round((content.height - height) / 2)
            width: Math.max(0, actions.x - 14 - x)
            height: titleLine.height + 3 + presenceLine.height + (root.device.HasWakeStatus ? 3 + wakeResult.height : 0)

            Item {
                id: titleLine
                width: parent.width
                readonly property var placed: content.flow([nameText, badge, chipBox], [true, content.badgeShown, content.chipShown], width, 8)
                height: placed.height
                TextBlock {
                    id: nameText
                    objectName: "DeviceName"
                    width: Math.min(implicitWidth, titleLine.width)
                    height: Math.max(implicitHeight, badge.implicitHeight, chipBox.implicitHeight)
                    verticalAlignment: Text.AlignVCenter
                    text: root.device.Name
                    font.weight: Font.DemiBold
                    font.pixelSize: palette.FontSize14_5
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    HoverHandler { id: nameHover }
                    ToolTip {
                        objectName: "DeviceNameTip"
                        text: root.device.EnrolledLabel
                        visible: nameHover.hovered && text !== ""
                    }
                }
                Border {
                    id: badge
                    objectName: "SessionBadge"
                    classes: ["badge", "info"]
                    visible: content.badgeShown
                    x: titleLine.placed.spots[1].x
                    y: titleLine.placed.spots[1].y
                    TextBlock {
                        text: root.device.SessionLabel
                    }
                }
                // A disabled control shows no tip of its own: the box hovers for it.
                Item {
                    id: chipBox
                    objectName: "UpdateChipBox"
                    visible: root.device.HasUpdateChip
                    implicitWidth: chip.implicitWidth
                    implicitHeight: chip.implicitHeight
                    width: implicitWidth
                    height: implicitHeight
                    x: titleLine.placed.spots[2].x
                    y: titleLine.placed.spots[2].y
                    Button {
                        id: chip
                        objectName: "UpdateChip"
                        classes: root.device.IsUpdateFailed ? ["chip", "warning"] : ["chip", "info"]
                        enabled: root.device.CanUpdateNow && root.devices.UpdateNowCommand.Enabled
                        onClicked: root.devices.UpdateNowCommand.Execute(root.device)
                        contentItem: Item {
                            implicitWidth: chipIcon.width + 5 + chipLabel.width
                            implicitHeight: Math.max(chipIcon.height, chipLabel.height)
                            LineIcon {
                                id: chipIcon
                                kind: "telechargement"
                                size: 12
                                foreground: chip.foreground
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            TextBlock {
                                id: chipLabel
                                x: chipIcon.width + 5
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.device.UpdateChipLabel
                                color: chip.foreground
                                font.pixelSize: chip.font.pixelSize
                            }
                        }
                    }
                    HoverHandler { id: chipHover }
                    ToolTip {
                        objectName: "UpdateChipTip"
                        text: root.device.UpdateLabel
                        visible: chipHover.hovered && text !== ""
                    }
                }
            }

            // the presence, then the detail in the room left
            Item {
                id: presenceLine
                y: Math.round(titleLine.height + 3)
                width: parent.width
                height: Math.max(presence.height, detailText.implicitHeight)
                Item {
                    id: presence
                    readonly property var placed: content.row([onlineText, offlineText, separator],
                                                              [root.device.IsOnline, !root.device.IsOnline, true], 0)
                    y: Math.round((presenceLine.height - height) / 2)
                    // a row's width is whole pixels
                    width: Math.ceil(placed.width)
                    height: placed.height
                    TextBlock {
                        id: onlineText
                        x: presence.placed.xs[0]
                        objectName: "OnlineText"
                        classes: ["small"]
                        visible: root.device.IsOnline
                        text: root.device.PresenceLabel
                        color: palette.SuccessBrush
                        font.weight: Font.DemiBold
                    }
                    TextBlock {
                        id: offlineText
                        x: presence.placed.xs[1]
                        objectName: "OfflineText"
                        classes: ["secondary", "small"]
                        visible: !root.device.IsOnline
                        text: root.device.PresenceLabel
                    }
                    TextBlock {
                        id: separator
                        x: presence.placed.xs[2]
                        objectName: "PresenceSeparator"
                        classes: ["secondary", "small"]
                        text: " · "
                    }
                    HoverHandler { id: presenceHover }
                    ToolTip {
                        objectName: "PresenceTip"
                        text: root.device.PresenceTip
                        visible: presenceHover.hovered && text !== ""
                    }
                }
                TextBlock {
                    id: detailText
                    objectName: "DetailText"
                    x: presence.width
                    y: Math.round((presenceLine.height - height) / 2)
                    width: Math.max(0, presenceLine.width - x)
                    classes: ["secondary", "small"]
                    text: root.device.DetailLabel
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            TextBlock {
                id: wakeResult
                objectName: "WakeResult"
                y: Math.round(presenceLine.y + presenceLine.height + 3)
                width: parent.width
                classes: ["secondary", "small"]
                visible: root.device.HasWakeStatus
                text: root.device.WakeStatus
                wrapMode: Text.Wrap
            }
        }

        Item {
            id: actions
            readonly property var placed: content.row([connectButton, wakeButton, returnButton, takeOverButton,
                                                       accessButton, tabsButton, manageButton], content.actionsShown, 6)
            x: Math.round(content.width - width)
            y: Math.round((content.height - height) / 2)
            width: Math.ceil(placed.width)
            height: placed.height

            Button {
                id: connectButton
                objectName: "ConnectButton"
                x: actions.placed.xs[0]
                classes: root.device.CanConnect ? ["small", "accent"] : ["small"]
                width: Math.max(implicitWidth, 186)
                visible: root.device.ShowConnect
                text: root.device.ConnectLabel
                toolTip: Tr.text("DevicesTexts.ConnectTip")
                enabled: root.device.CanConnect && root.devices.ConnectCommand.Enabled
                onClicked: root.devices.ConnectCommand.Execute(root.device)
            }
            Button {
                id: wakeButton
                objectName: "WakeButton"
                x: actions.placed.xs[1]
                classes: ["small"]
                width: Math.max(implicitWidth, 186)
                visible: root.device.ShowWake
                text: Tr.text("DevicesTexts.Wake")
                toolTip: Tr.text("DevicesTexts.WakeTip")
                enabled: !root.device.IsBusy && root.devices.WakeCommand.Enabled
                onClicked: root.devices.WakeCommand.Execute(root.device)
            }
            Button {
                id: returnButton
                objectName: "ReturnButton"
                x: actions.placed.xs[2]
                classes: ["small", "accent"]
                width: Math.max(implicitWidth, 186)
                visible: root.device.IsOwnSession
                text: Tr.text("DevicesTexts.ReturnToSession")
                toolTip: Tr.text("DevicesTexts.ReturnTip")
                enabled: root.device.CanReturnToSession && root.devices.ReturnToSessionCommand.Enabled
                onClicked: root.devices.ReturnToSessionCommand.Execute(root.device)
            }
            Button {
                id: takeOverButton
                objectName: "TakeOverButton"
                x: actions.placed.xs[3]
                classes: ["small", "takeover"]
                width: Math.max(implicitWidth, 186)
                visible: root.device.IsOtherSession
                text: root.device.TakeOverLabel
                toolTip: Tr.text("DevicesTexts.TakeOverTip")
                enabled: root.device.CanTakeOver && root.devices.TakeOverCommand.Enabled
                onClicked: root.devices.TakeOverCommand.Execute(root.device)
            }

            IconButton {
                id: accessButton
                objectName: "AccessButton"
                x: actions.placed.xs[4]
                classes: ["small", "icon"]
                iconKind: "securite"
                toolTip: Tr.text("DevicesTexts.AccessTip")
                visible: root.devices.IsAdmin
                enabled: root.devices.EditAccessCommand.Enabled
                onClicked: {
                    accessMenu.open()
                    root.devices.EditAccessCommand.Execute(root.device)
                }

                Menu {
                    id: accessMenu
                    objectName: "AccessMenu"
                    x: accessButton.width - width
                    y: accessButton.height

                    Item {
                        id: accessContent
                        readonly property QtObject editor: root.device.AccessEditor
                        implicitWidth: 568
                        implicitHeight: accessStack.implicitHeight + 8
                        width: implicitWidth
                        height: implicitHeight
                        Styled.sheet: "DeviceRowStyles.txt"

                        ColumnLayout {
                            id: accessStack
                            objectName: "AccessMenuContent"
                            x: 4
                            y: 4
                            width: 560
                            spacing: 10
                            visible: accessContent.editor !== null

                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 10
                                TextBlock {
                                    Layout.fillWidth: true
                                    classes: ["heading"]
                                    text: accessContent.editor ? accessContent.editor.Title : ""
                                    elide: Text.ElideRight
                                }
                                TextBlock {
                                    Layout.fillWidth: true
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    visible: accessContent.editor ? accessContent.editor.Restricted : false
                                    text: Tr.text("DevicesTexts.AccessRestrictedHint")
                                }
                                TextBlock {
                                    Layout.fillWidth: true
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    visible: accessContent.editor ? !accessContent.editor.Restricted : false
                                    text: Tr.text("DevicesTexts.AccessOpenHint")
                                }
                                ProgressBar {
                                    objectName: "AccessProgress"
                                    Layout.fillWidth: true
                                    indeterminate: true
                                    visible: accessContent.editor ? accessContent.editor.IsBusy : false
                                }
                                Border {
                                    objectName: "AccessReadOnly"
                                    Layout.fillWidth: true
                                    classes: ["alert"]
                                    visible: accessContent.editor ? accessContent.editor.IsReadOnly : false
                                    TextBlock {
                                        width: 560 - 24
                                        wrapMode: Text.Wrap
                                        text: Tr.text("DeviceAccessTexts.ReadOnly")
                                    }
                                }
                                // two equal columns, 14 apart
                                Row {
                                    Layout.fillWidth: true
                                    spacing: 14
                                    Repeater {
                                        model: [
                                            { title: Tr.text("DeviceAccessTexts.Groups"), list: "Groups" },
                                            { title: Tr.text("DevicesTexts.DirectTechnicians"), list: "Accounts" }
                                        ]
                                        delegate: Column {
                                            id: access
                                            required property var modelData
                                            width: (560 - 14) / 2
                                            spacing: 6
                                            TextBlock {
                                                width: parent.width
                                                text: access.modelData.title
                                                font.weight: Font.DemiBold
                                            }
                                            ScrollView {
                                                objectName: "Access" + access.modelData.list
                                                width: parent.width
                                                height: Math.min(240, checks.implicitHeight)
                                                T.ScrollBar.horizontal.policy: T.ScrollBar.AlwaysOff
                                                contentWidth: availableWidth
                                                Column {
                                                    id: checks
                                                    width: parent ? parent.width : 0
                                                    Repeater {
                                                        model: accessContent.editor ? accessContent.editor[access.modelData.list] : []
                                                        delegate: AccessCheckRow {
                                                            required property var modelData
                                                            width: checks.width
                                                            check: modelData
                                                        }
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                                Border {
                                    objectName: "AccessLoss"
                                    Layout.fillWidth: true
                                    classes: ["alert", "warning"]
                                    visible: accessContent.editor ? accessContent.editor.HasLoss : false
                                    TextBlock {
                                        width: 560 - 24
                                        wrapMode: Text.Wrap
                                        text: accessContent.editor ? accessContent.editor.Loss : ""
                                    }
                                }
                                Border {
                                    objectName: "AccessError"
                                    Layout.fillWidth: true
                                    classes: ["alert", "danger"]
                                    visible: accessContent.editor ? accessContent.editor.HasError : false
                                    TextBlock {
                                        width: 560 - 24
                                        wrapMode: Text.Wrap
                                        text: accessContent.editor ? accessContent.editor.ErrorMessage : ""
                                    }
                                }
                                Border {
                                    objectName: "AccessSaved"
                                    Layout.fillWidth: true
                                    classes: ["alert", "success"]
                                    visible: accessContent.editor ? accessContent.editor.HasSavedMessage : false
                                    TextBlock {
                                        width: 560 - 24
                                        wrapMode: Text.Wrap
                                        text: accessContent.editor ? accessContent.editor.SavedMessage : ""
                                    }
                                }
                            }
                            Button {
                                objectName: "AccessSave"
                                Layout.alignment: Qt.AlignRight
                                classes: ["accent"]
                                text: accessContent.editor ? accessContent.editor.SaveLabel : ""
                                enabled: (accessContent.editor ? accessContent.editor.CanSave : false)
                                         && root.devices.SaveAccessCommand.Enabled
                                onClicked: root.devices.SaveAccessCommand.Execute(root.device)
                            }
                        }
                    }
                }
            }

            IconButton {
                id: tabsButton
                objectName: "TabsButton"
                x: actions.placed.xs[5]
                classes: ["small", "icon"]
                iconKind: "dossier"
                toolTip: Tr.text("DevicesTexts.FileTip")
                visible: root.devices.TabsAvailable
                onClicked: tabsMenu.open()

                Menu {
                    id: tabsMenu
                    objectName: "TabsMenu"
                    x: tabsButton.width - width
                    y: tabsButton.height

                    Item {
                        implicitWidth: 288
                        implicitHeight: tabsStack.implicitHeight + 8
                        width: implicitWidth
                        height: implicitHeight
                        Styled.sheet: "DeviceRowStyles.txt"

                        ColumnLayout {
                            id: tabsStack
                            x: 4
                            y: 4
                            width: 280
                            spacing: 10
                            TextBlock {
                                Layout.fillWidth: true
                                classes: ["heading"]
                                text: Tr.text("DevicesTexts.FileIn")
                            }
                            Column {
                                objectName: "TabChoices"
                                Layout.fillWidth: true
                                visible: root.device.HasTabChoices
                                Repeater {
                                    model: root.device.TabChoices
                                    delegate: TabChoiceRow { }
                                }
                            }
                            TextBlock {
                                objectName: "NoTabsYet"
                                Layout.fillWidth: true
                                classes: ["secondary", "small"]
                                wrapMode: Text.Wrap
                                visible: !root.device.HasTabChoices
                                text: Tr.text("DevicesTexts.NoTabsYet")
                            }
                            Divider {
                                Layout.topMargin: 2
                                Layout.bottomMargin: 2
                                Layout.fillWidth: true
                            }
                            TextBox {
                                objectName: "NewTabBox"
                                Layout.fillWidth: true
                                maximumLength: 40
                                placeholderText: Tr.text("DevicesTexts.NewTab")
                                text: root.device.NewTabName
                                onTextEdited: root.device.NewTabName = text
                            }
                            Button {
                                id: createButton
                                objectName: "CreateAndFile"
                                Layout.fillWidth: true
                                text: Tr.text("DevicesTexts.CreateAndFile")
                                enabled: root.devices.CreateTabWithDeviceCommand.Enabled
                                onClicked: {
                                    root.devices.CreateTabWithDeviceCommand.Execute(root.device)
                                    root.home.CloseActionsMenu(createButton, tabsMenu)
                                }
                            }
                        }
                    }
                }
            }

            IconButton {
                id: manageButton
                objectName: "ManageButton"
                x: actions.placed.xs[6]
                classes: ["small", "icon"]
                iconKind: "points"
                toolTip: Tr.text("DevicesTexts.ManageTip")
                visible: root.device.CanManage
                onClicked: manageMenu.open()

                Menu {
                    id: manageMenu
                    objectName: "ManageMenu"
                    x: manageButton.width - width
                    y: manageButton.height
                    onClosed: root.home.DisarmConfirmations(manageMenu)

                    Item {
                        implicitWidth: 328
                        implicitHeight: manageStack.implicitHeight + 8
                        width: implicitWidth
                        height: implicitHeight
                        Styled.sheet: "DeviceRowStyles.txt"

                        ColumnLayout {
                            id: manageStack
                            x: 4
                            y: 4
                            width: 320
                            spacing: 10
                            TextBlock {
                                Layout.fillWidth: true
                                classes: ["secondary", "small"]
                                wrapMode: Text.Wrap
                                text: root.device.EnrolledLabel
                            }
                            Divider {
                                Layout.topMargin: 2
                                Layout.bottomMargin: 2
                                Layout.fillWidth: true
                            }
                            TextBlock {
                                Layout.fillWidth: true
                                classes: ["heading"]
                                text: Tr.text("DevicesTexts.DeviceName")
                            }
                            TextBox {
                                objectName: "NameBox"
                                Layout.fillWidth: true
                                maximumLength: 100
                                text: root.device.EditName
                                onTextEdited: root.device.EditName = text
                            }
                            Button {
                                id: renameButton
                                objectName: "RenameButton"
                                Layout.fillWidth: true
                                text: Tr.text("DevicesTexts.Rename")
                                enabled: !root.device.IsBusy && root.devices.RenameCommand.Enabled
                                onClicked: {
                                    root.devices.RenameCommand.Execute(root.device)
                                    root.home.CloseActionsMenu(renameButton, manageMenu)
                                }
                            }
                            Divider {
                                Layout.topMargin: 4
                                Layout.bottomMargin: 4
                                Layout.fillWidth: true
                            }
                            TextBlock {
                                Layout.fillWidth: true
                                classes: ["secondary", "small"]
                                wrapMode: Text.Wrap
                                text: Tr.text("DevicesTexts.RevokeHint")
                            }
                            // No close here: the menu stays open for the confirming click.
                            Button {
                                objectName: "RevokeButton"
                                Layout.fillWidth: true
                                classes: ["danger"]
                                text: root.device.RevokeLabel
                                enabled: !root.device.IsBusy && root.devices.RevokeCommand.Enabled
                                onClicked: root.devices.RevokeCommand.Execute(root.device)
                            }
                        }
                    }
                }
            }
        }
    }
}
