import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.App.Views.Support
import Ostrel.Localization

// One support request of the Sessions list, the delegate of the panel's
// Requests: avatar and presence, the title with its chips and detail lines,
// and the action strip with the actions menu. Every command is the panel's
// own, shared by all tiles, with the request as parameter; `home` is the
// home view, whose handlers open the windows and close the menu. Names,
// users, addresses and places come from the server or the customer: plain
// text, elided or wrapped.
//     ScrolledList { model: support.Requests; delegate: RequestTile { support: ...; home: ... } }
Item {
    id: root
    required property QtObject request
    required property QtObject support
    required property QtObject home
    // what the home view's handlers act on
    readonly property QtObject dataContext: request
    readonly property var palette: VariantScope.palette

    objectName: "RequestTile"
    visible: request.MatchesSearch
    // Not `visible`: that turns false with a hidden section too, and every
    // tile would fold to nothing and unfold again at each switch.
    implicitHeight: request.MatchesSearch ? row.implicitHeight : 0
    height: implicitHeight

    component Chip: Border {
        id: chip
        property string label: ""
        property string icon: ""
        property string tip: ""
        contentImplicitWidth: chipRow.implicitWidth
        contentImplicitHeight: chipRow.implicitHeight
        HoverHandler { id: chipHover }
        Row {
            id: chipRow
            spacing: 5
            LineIcon {
                visible: chip.icon !== ""
                kind: chip.icon
                size: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            TextBlock {
                objectName: chip.objectName + "Text"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
            }
        }
        ToolTip { text: chip.tip; visible: chipHover.hovered && chip.tip !== "" }
    }

    // a block of the actions menu: icon and heading, then its own content
    component MenuBlock: ColumnLayout {
        id: block
        property string icon: ""
        property string heading: ""
        property string hint: ""
        default property alias blockContent: rest.data
        // what follows the block's separator, inside it
        property alias after: afterRest.data
        Layout.fillWidth: true
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            LineIcon { kind: block.icon; foreground: root.palette.PrimaryBrush }
            TextBlock {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                classes: ["heading"]
                wrapMode: Text.Wrap
                text: block.heading
            }
        }
        TextBlock {
            Layout.fillWidth: true
            visible: block.hint !== ""
            classes: ["secondary", "small"]
            wrapMode: Text.Wrap
            text: block.hint
        }
        ColumnLayout {
            id: rest
            Layout.fillWidth: true
            spacing: 8
        }
        Divider { Layout.fillWidth: true; Layout.topMargin: 4; Layout.bottomMargin: 4 }
        ColumnLayout {
            id: afterRest
            Layout.fillWidth: true
            visible: children.length > 0
            spacing: 8
        }
    }

    component MenuButton: Button {
        Layout.fillWidth: true
    }

    Border {
        id: row
        objectName: "RequestRow"
        classes: ["row"]
        width: root.width
        contentImplicitHeight: grid.implicitHeight

        RowLayout {
            id: grid
            width: parent.width
            spacing: 14

            // avatar with the presence dot over its corner
            Item {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: avatar.implicitWidth
                implicitHeight: avatar.implicitHeight
                Border {
                    id: avatar
                    objectName: "TileAvatar"
                    classes: ["tile"]
                    LineIcon {
                        objectName: "TileIcon"
                        anchors.centerIn: parent
                        kind: root.request.TileIcon
                    }
                }
                Ellipse {
                    objectName: "Presence"
                    classes: ["presence"].concat(root.request.IsAgentOnline ? ["online"] : [])
                                         .concat(root.request.IsScreenAllowed ? ["session"] : [])
                    x: avatar.width - width + 3
                    y: avatar.height - height + 3
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3

                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    TextBlock {
                        objectName: "MachineTitle"
                        visible: root.request.HasMachine
                        width: Math.min(implicitWidth, parent.width)
                        font.weight: Font.DemiBold
                        font.pixelSize: root.palette.FontSize14_5
                        elide: Text.ElideRight
                        text: root.request.TitleLabel
                    }
                    TextBlock {
                        objectName: "CodeTitle"
                        visible: root.request.IsCodeTitle
                        classes: ["mono"]
                        font.weight: Font.DemiBold
                        font.pixelSize: root.palette.MonoFontSize16
                        text: root.request.TitleLabel
                    }
                    Chip {
                        objectName: "StatusPill"
                        classes: ["badge"].concat(root.request.IsPillSuccess ? ["success"] : root.request.IsPillInfo ? ["info"]
                                                  : root.request.IsPillWarning ? ["warning"] : [])
                        label: root.request.PillLabel
                        tip: root.request.StatusLabel
                    }
                    Chip {
                        objectName: "NoCodeChip"
                        classes: ["badge", "info"]
                        visible: root.request.IsDeviceSession
                        label: Tr.text("SessionsTexts.NoCode")
                        tip: Tr.text("SessionsTexts.DeviceSessionTip")
                    }
                    Chip {
                        objectName: "GuestChip"
                        classes: ["badge", "info"]
                        visible: root.request.HasHostGuest
                        icon: "utilisateurs"
                        label: root.request.GuestChipLabel
                        tip: root.request.GuestSectionText
                    }
                    Chip {
                        objectName: "GuestLeavingChip"
                        classes: ["badge", "warning"]
                        visible: root.request.IsGuestLeaving
                        icon: "utilisateurs"
                        label: root.request.GuestLeavingLabel
                        tip: root.request.GuestLeavingHint
                    }
                    Chip {
                        objectName: "InvitedByChip"
                        classes: ["badge", "info"]
                        visible: root.request.IsGuest
                        icon: "utilisateurs"
                        label: root.request.InvitedByLabel
                        tip: root.request.GuestHint
                    }
                    Chip {
                        objectName: "ElevationChip"
                        classes: ["badge", root.request.IsElevationWarning ? "warning" : "info"]
                        visible: root.request.HasElevationChip
                        icon: "securite"
                        label: root.request.ElevationChipLabel
                        tip: root.request.ElevationLabel
                    }
                }
                TextBlock {
                    objectName: "InfoLine"
                    Layout.fillWidth: true
                    classes: ["secondary", "small"]
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: root.request.InfoLabel
                    HoverHandler { id: infoHover }
                    ToolTip { text: root.request.StatusLabel; visible: infoHover.hovered && text !== "" }
                }
                RowLayout {
                    objectName: "LocationLine"
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    visible: root.request.HasClientLocation
                    spacing: 6
                    // no flag for a code without one: it takes no room then
                    Image {
                        objectName: "LocationFlag"
                        readonly property string flag: CountryFlag.source(root.request.ClientCountry)
                        Layout.alignment: Qt.AlignVCenter
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 15
                        visible: flag !== "" && !root.request.IsClientLocationHidden
                        source: flag
                        sourceSize: Qt.size(40, 30)
                        fillMode: Image.Stretch
                        smooth: true
                    }
                    LineIcon {
                        objectName: "LocationHidden"
                        Layout.alignment: Qt.AlignVCenter
                        visible: root.request.IsClientLocationHidden
                        kind: "alerte"
                        size: 14
                        foreground: root.palette.WarningBrush
                    }
                    TextBlock {
                        objectName: "LocationText"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        classes: ["secondary", "small"]
                        elide: Text.ElideRight
                        text: root.request.ClientLocationLabel
                    }
                }
                RowLayout {
                    objectName: "AddressWarningLine"
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    visible: root.request.HasAddressWarning
                    spacing: 6
                    LineIcon {
                        Layout.alignment: Qt.AlignVCenter
                        kind: "alerte"
                        size: 14
                        foreground: root.palette.WarningBrush
                    }
                    TextBlock {
                        objectName: "AddressWarningText"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        classes: ["small"]
                        font.weight: Font.DemiBold
                        color: root.palette.WarningBrush
                        wrapMode: Text.Wrap
                        text: root.request.AddressWarning
                    }
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: 6

                // the screen slot keeps its width with no button shown
                Item {
                    objectName: "ScreenSlot"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: Math.max(186, viewScreen.visible ? viewScreen.implicitWidth : 0,
                                            takeControl.visible ? takeControl.implicitWidth : 0,
                                            awaiting.visible ? awaiting.implicitWidth : 0)
                    implicitHeight: Math.max(viewScreen.implicitHeight, takeControl.implicitHeight, awaiting.implicitHeight)
                    Button {
                        id: viewScreen
                        objectName: "ViewScreen"
                        width: parent.width
                        classes: ["accent", "small"]
                        visible: root.request.IsScreenAllowed
                        text: Tr.text("SessionsTexts.ViewScreen")
                        onClicked: root.support.ViewScreenCommand.Execute(root.request)
                    }
                    Button {
                        id: takeControl
                        objectName: "TakeControl"
                        width: parent.width
                        classes: ["accent", "small"]
                        visible: root.request.CanRequestControl
                        text: Tr.text("SessionsTexts.TakeControl")
                        toolTip: Tr.text("SessionsTexts.TakeControlTip")
                        enabled: !root.request.IsBusy && root.support.RequestControlCommand.Enabled
                        onClicked: root.support.RequestControlCommand.Execute(root.request)
                    }
                    Button {
                        id: awaiting
                        objectName: "ConsentRequested"
                        width: parent.width
                        classes: ["small"]
                        visible: root.request.IsAwaitingControl
                        enabled: false
                        text: Tr.text("SessionsTexts.ConsentRequested")
                    }
                }
                Item {
                    objectName: "ChatSlot"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: Math.max(34, chatButton.implicitWidth)
                    implicitHeight: chatButton.implicitHeight
                    Button {
                        id: chatButton
                        objectName: "ChatButton"
                        width: parent.width
                        classes: ["small", "icon"]
                        visible: root.request.HasAgent
                        toolTip: Tr.text("SessionsTexts.ChatTip")
                        Accessible.name: toolTip
                        onClicked: root.support.OpenChatCommand.Execute(root.request)
                        contentItem: Item {
                            implicitWidth: chatRow.implicitWidth
                            implicitHeight: chatRow.implicitHeight
                            Row {
                                id: chatRow
                                anchors.centerIn: parent
                                spacing: 6
                                LineIcon { kind: "discussion"; size: 16; anchors.verticalCenter: parent.verticalCenter }
                                Border {
                                    objectName: "UnreadBadge"
                                    classes: ["count"]
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: root.request.Chat ? root.request.Chat.HasUnread : false
                                    TextBlock {
                                        objectName: "UnreadText"
                                        text: root.request.Chat ? root.request.Chat.UnreadLabel : ""
                                    }
                                }
                            }
                        }
                    }
                }
                // a disabled button shows no tool tip: the slot hovers for it
                Item {
                    objectName: "FilesSlot"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: Math.max(34, filesButton.implicitWidth)
                    implicitHeight: filesButton.implicitHeight
                    HoverHandler { id: filesHover }
                    Button {
                        id: filesButton
                        objectName: "FilesButton"
                        width: parent.width
                        classes: ["small", "icon"]
                        visible: root.request.HasAgent
                        enabled: root.request.Chat ? root.request.Chat.CanSendFiles : false
                        iconKind: "dossier"
                        iconSize: 16
                        Accessible.name: Tr.text("FilesTexts.OpenFiles")
                        onClicked: root.home.OpenFiles(filesButton)
                    }
                    ToolTip {
                        objectName: "FilesTip"
                        text: Tr.text("FilesTexts.OpenFilesTip")
                        visible: filesHover.hovered && filesButton.visible
                    }
                }
                Button {
                    id: moreButton
                    objectName: "MoreActions"
                    Layout.alignment: Qt.AlignVCenter
                    classes: ["small", "icon"]
                    iconKind: "points"
                    iconSize: 16
                    toolTip: Tr.text("SessionsTexts.MoreActionsTip")
                    Accessible.name: toolTip
                    onClicked: menu.opened ? menu.close() : menu.open()

                    Popup {
                        id: menu
                        objectName: "ActionsMenu"
                        padding: 4
                        contentWidth: 320
                        focus: true
                        // under the button, right edges aligned: it opens leftwards
                        x: moreButton.width - width
                        y: moreButton.height
                        onAboutToShow: root.home.LoadColleagues(menu)
                        onClosed: root.home.DisarmConfirmations(menu)

                        // built while open: a long list makes no menus it does not show
                        Loader {
                            width: 320
                            active: menu.visible
                            sourceComponent: menuContent
                        }
                    }
                    Component {
                        id: menuContent
                        ColumnLayout {
                            objectName: "ActionsMenuContent"
                            width: 320
                            spacing: 10

                            MenuBlock {
                                objectName: "AdminBlock"
                                visible: root.request.CanRequestAdmin
                                icon: "securite"
                                heading: Tr.text("SessionsTexts.SwitchToAdmin")
                                hint: Tr.text("SessionsTexts.SwitchToAdminHint")
                                MenuButton {
                                    id: adminConsent
                                    objectName: "AdminWithConsent"
                                    classes: ["accent"]
                                    text: Tr.text("SessionsTexts.AdminWithConsent")
                                    enabled: root.support.RequestAdminCommand.Enabled
                                    onClicked: {
                                        root.support.RequestAdminCommand.Execute(root.request)
                                        root.home.CloseActionsMenu(adminConsent, menu)
                                    }
                                }
                                MenuButton {
                                    id: adminCredentials
                                    objectName: "AdminWithCredentials"
                                    text: Tr.text("SessionsTexts.AdminWithCredentials")
                                    onClicked: root.home.OpenAdminCredentials(adminCredentials, menu)
                                }
                                // inside the administrator block: never shown without it
                                after: MenuBlock {
                                    objectName: "PermanentBlock"
                                    visible: root.request.CanRequestPermanent
                                    icon: "cle"
                                    heading: Tr.text("SessionsTexts.InstallPermanent")
                                    hint: Tr.text("SessionsTexts.InstallPermanentHint")
                                    MenuButton {
                                        id: permanentConsent
                                        objectName: "PermanentWithConsent"
                                        text: Tr.text("SessionsTexts.PermanentWithConsent")
                                        enabled: root.support.RequestPermanentCommand.Enabled
                                        onClicked: {
                                            root.support.RequestPermanentCommand.Execute(root.request)
                                            root.home.CloseActionsMenu(permanentConsent, menu)
                                        }
                                    }
                                    MenuButton {
                                        id: permanentCredentials
                                        objectName: "PermanentWithCredentials"
                                        property string tag: "permanent"
                                        text: Tr.text("SessionsTexts.PermanentWithCredentials")
                                        onClicked: root.home.OpenAdminCredentials(permanentCredentials, menu)
                                    }
                                }
                            }
                            MenuBlock {
                                objectName: "UpgradeBlock"
                                visible: root.request.CanUpgradeToPermanent
                                icon: "cle"
                                heading: Tr.text("SessionsTexts.InstallPermanent")
                                hint: Tr.text("SessionsTexts.UpgradePermanentHint")
                                MenuButton {
                                    id: upgrade
                                    objectName: "UpgradeWithConsent"
                                    text: Tr.text("SessionsTexts.PermanentWithConsent")
                                    enabled: root.support.RequestPermanentCommand.Enabled
                                    onClicked: {
                                        root.support.RequestPermanentCommand.Execute(root.request)
                                        root.home.CloseActionsMenu(upgrade, menu)
                                    }
                                }
                            }
                            MenuBlock {
                                objectName: "GuestBlock"
                                visible: root.request.IsGuest
                                icon: "utilisateurs"
                                heading: root.request.InvitedByLabel
                                hint: root.request.GuestHint
                            }
                            MenuBlock {
                                objectName: "ColleagueBlock"
                                visible: root.request.ShowsColleagues
                                icon: "utilisateurs"
                                heading: Tr.text("SessionsTexts.TransferSection")
                                hint: root.request.CanTransfer ? Tr.text("SessionsTexts.TransferHint") : ""
                                ColumnLayout {
                                    objectName: "HostGuestPart"
                                    Layout.fillWidth: true
                                    visible: root.request.HasHostGuest
                                    spacing: 6
                                    TextBlock {
                                        Layout.fillWidth: true
                                        wrapMode: Text.Wrap
                                        text: root.request.GuestSectionText
                                    }
                                    MenuButton {
                                        objectName: "RemoveGuest"
                                        text: Tr.text("SessionsTexts.GuestRemove")
                                        enabled: !root.request.IsBusy && root.support.RemoveGuestCommand.Enabled
                                        onClicked: root.support.RemoveGuestCommand.Execute(root.request)
                                    }
                                }
                                TextBlock {
                                    objectName: "ColleaguesLoading"
                                    Layout.fillWidth: true
                                    visible: root.request.IsLoadingColleagues
                                    classes: ["secondary", "small"]
                                    text: Tr.text("SessionsTexts.TransferLoading")
                                }
                                TextBlock {
                                    objectName: "NoColleague"
                                    Layout.fillWidth: true
                                    visible: root.request.HasNoColleague
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    text: Tr.text("SessionsTexts.TransferNoColleague")
                                }
                                Column {
                                    objectName: "ColleaguePicker"
                                    Layout.fillWidth: true
                                    visible: root.request.CanTransfer
                                    Repeater {
                                        model: root.request.Colleagues
                                        delegate: ColleagueRow { width: parent ? parent.width : 0 }
                                    }
                                }
                                ColumnLayout {
                                    objectName: "TransferPendingPart"
                                    Layout.fillWidth: true
                                    visible: root.request.IsTransferPending
                                    spacing: 6
                                    TextBlock {
                                        Layout.fillWidth: true
                                        wrapMode: Text.Wrap
                                        text: root.request.TransferPendingLabel
                                    }
                                    MenuButton {
                                        objectName: "CancelTransfer"
                                        text: Tr.text("SessionsTexts.TransferCancel")
                                        enabled: root.support.CancelTransferCommand.Enabled
                                        onClicked: root.support.CancelTransferCommand.Execute(root.request)
                                    }
                                }
                                TextBlock {
                                    objectName: "TransferStatus"
                                    Layout.fillWidth: true
                                    visible: root.request.HasTransferStatus
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    text: root.request.TransferStatus
                                }
                            }
                            MenuBlock {
                                objectName: "NotesBlock"
                                visible: root.request.ShowsNotes
                                icon: "historique"
                                heading: Tr.text("SessionsTexts.Notes")
                                hint: Tr.text("SessionsTexts.NotesHint")
                                TextArea {
                                    objectName: "NotesBox"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 96
                                    maximumLength: 4000
                                    placeholderText: Tr.text("SessionsTexts.NotesWatermark")
                                    Accessible.name: Tr.text("SessionsTexts.Notes")
                                    text: root.request.NotesDraft
                                    onTextChanged: if (root.request.NotesDraft !== text) root.request.NotesDraft = text
                                }
                                MenuButton {
                                    objectName: "SaveNotes"
                                    text: Tr.text("SessionsTexts.SaveNotes")
                                    enabled: !root.request.IsSavingNotes && root.support.SaveNotesCommand.Enabled
                                    onClicked: root.support.SaveNotesCommand.Execute(root.request)
                                }
                                TextBlock {
                                    objectName: "NotesStatus"
                                    Layout.fillWidth: true
                                    visible: root.request.HasNotesStatus
                                    classes: ["secondary", "small"]
                                    wrapMode: Text.Wrap
                                    text: root.request.NotesStatus
                                }
                            }
                            // no close on an arming click: the menu stays for the confirming one
                            MenuButton {
                                id: endButton
                                objectName: "EndButton"
                                property string tag: "end"
                                classes: ["danger-text"]
                                text: root.request.CloseLabel
                                enabled: !root.request.IsBusy && root.support.CancelCommand.Enabled
                                onClicked: {
                                    root.support.CancelCommand.Execute(root.request)
                                    root.home.CloseActionsMenu(endButton, menu)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
