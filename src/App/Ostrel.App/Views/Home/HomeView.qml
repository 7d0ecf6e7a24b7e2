import QtQuick
import QtQuick.Layouts
import Ostrel.App.Views.Home
import Ostrel.App.Themes
import Ostrel.Localization

// The signed-in home page's frame: the status bar along the bottom, the
// collapsible side menu with the navigation and the account, the page
// header and the six sections, all built with the view and shown by their
// flag so that they keep their state while hidden. Its windows, menus and
// width are HomeViewBase's.
HomeViewBase {
    id: view
    readonly property var palette: VariantScope.palette
    readonly property var support: model ? model.Support : null
    readonly property var network: model ? model.Network : null
    readonly property var devices: support ? support.Devices : null
    readonly property bool collapsed: model ? model.IsSidebarCollapsed : false
    readonly property int requestCount: support ? support.Requests.Count : 0
    readonly property int onlineCount: devices ? devices.OnlineCount : 0

    Styled.sheet: "HomeStyles.txt"

    function show(section) {
        if (view.model)
            view.model.ShowSectionCommand.Execute(section)
    }

    // Sessions 0, Devices 1, Team 2, Network 3, Account 4, Options 5.
    component NavButton: Button {
        id: nav
        required property int section
        required property bool current
        property string caption: ""
        property string glyph: ""
        default property alias trailing: extra.content
        // the number on the icon, shown while the menu is collapsed
        property bool hasPip: false
        property int pipCount: 0
        readonly property bool hasTrailing: extra.content.length > 0

        objectName: "Nav" + section
        classes: current ? ["nav", "selected"] : ["nav"]
        toolTip: caption
        Accessible.name: caption
        onClicked: view.show(section)

        contentItem: RowLayout {
            spacing: 0
            Panel {
                objectName: "NavGlyph" + nav.section
                classes: ["nav-glyph"]
                LineIcon { kind: nav.glyph }
                Panel {
                    objectName: "SidePip" + nav.section
                    classes: ["side-pip"]
                    visible: nav.hasPip && (Styled.values.IsVisible ?? true)
                    Border {
                        objectName: "Pip" + nav.section
                        classes: ["pip"]
                        visible: CountBadgeConverters.visible(nav.pipCount)
                        contentImplicitWidth: pipText.implicitWidth
                        contentImplicitHeight: pipText.implicitHeight
                        TextBlock {
                            id: pipText
                            objectName: "PipText" + nav.section
                            anchors.centerIn: parent
                            text: CountBadgeConverters.text(nav.pipCount)
                        }
                    }
                }
            }
            TextBlock {
                objectName: "NavText" + nav.section
                classes: ["side-label"]
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: nav.caption
                elide: Text.ElideRight
            }
            Panel {
                id: extra
                objectName: "NavExtra" + nav.section
                classes: ["side-label"]
                visible: nav.hasTrailing && (Styled.values.IsVisible ?? true)
                Layout.leftMargin: 8
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    component GroupCaption: TextBlock {
        classes: ["caps", "side-label"]
        color: view.palette.SideSectionBrush
        Layout.leftMargin: 12
        Layout.bottomMargin: 6
    }

    // Each fills the content area, hidden ones too: a hidden section is laid
    // out at the size it shows at, so that its first show only draws it.
    component Section: ScrollView {
        id: area
        required property bool shown
        required property string title
        default property alias sectionContent: stack.data
        anchors.fill: parent
        visible: shown
        contentWidth: availableWidth
        // The content's own colour, opaque, under everything in the section:
        // as a hidden section's items leave the software renderer's scene it
        // adds the outline of each to its repaint region, which costs little
        // once one box already covers them all.
        background: Rectangle {
            z: -1
            color: view.palette.SurfaceBrush
        }
        Column {
            id: stack
            x: 24
            y: 24
            width: area.availableWidth - 48
            spacing: 16
            TextBlock {
                classes: ["heading"]
                width: parent.width
                visible: area.title !== ""
                text: area.title
                elide: Text.ElideRight
            }
        }
    }

    StatusBar {
        id: statusBar
        objectName: "StatusBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        StatusBarButton {
            objectName: "ServerStatus"
            classes: view.support && !view.support.IsLive ? ["danger"] : []
            iconKind: "cloud"
            iconSize: 14
            text: view.support ? view.support.ServerChipLabel : ""
            toolTip: view.network ? view.network.ServerAddress : ""
            onClicked: view.show(3)
        }
        StatusBarButton {
            objectName: "NetworkStatus"
            classes: view.network && view.network.IsWarning ? ["danger"] : []
            iconKind: "connexions"
            iconSize: 14
            text: view.network ? view.network.ChipLabel : ""
            toolTip: view.network ? view.network.Summary : ""
            onClicked: view.show(3)
        }
        trailing: TextBlock {
            objectName: "VersionText"
            classes: ["status"]
            height: statusBar.height
            leftPadding: 12
            rightPadding: 12
            verticalAlignment: Text.AlignVCenter
            color: view.palette.StatusBarTextBrush
            text: view.network ? view.network.VersionLabel : ""
        }
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        spacing: 0

        Border {
            id: sideMenu
            objectName: "SideMenu"
            classes: view.collapsed ? ["side-menu", "collapsed"] : ["side-menu"]
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth

            Item {
                id: side
                objectName: "SideScope"
                VariantScope.variant: ThemeManager.sideVariant
                readonly property var palette: VariantScope.palette
                width: sideMenu.width - sideMenu.borderThickness.right
                height: sideMenu.height

                GridLayout {
                    id: top
                    x: 12
                    y: 22
                    width: parent.width - 24
                    columns: 2
                    columnSpacing: 0
                    rowSpacing: 0

                    // the logo's cell takes the room the toggle leaves
                    Item {
                        Layout.row: 0
                        Layout.column: 0
                        Layout.fillWidth: true
                        implicitHeight: logo.height
                        visible: logo.styleValues.IsVisible ?? true
                        BrandLogo {
                            id: logo
                            objectName: "SideLogo"
                            classes: ["side-label"]
                            x: 10
                            height: 30
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Button {
                        objectName: "SideToggle"
                        classes: ["side", "side-toggle"]
                        gridRow: 0
                        gridColumn: 1
                        iconKind: "menu"
                        toolTip: view.model ? view.model.SidebarToggleTip : ""
                        Accessible.name: toolTip
                        onClicked: view.model.ToggleSidebarCommand.Execute()
                    }
                }

                ColumnLayout {
                    id: navigation
                    objectName: "Navigation"
                    x: 12
                    y: top.y + top.height + 26
                    width: parent.width - 24
                    spacing: 3

                    GroupCaption { text: Tr.text("ShellTexts.GroupSupport") }
                    NavButton {
                        section: 0
                        current: view.model ? view.model.IsSessions : false
                        caption: Tr.text("ShellTexts.Sessions")
                        glyph: "connexions"
                        hasPip: true
                        pipCount: view.requestCount
                        CountBadge {
                            objectName: "SessionsCount"
                            plain: true
                            shown: view.support ? !view.support.IsEmpty : false
                            count: view.requestCount
                        }
                    }
                    GroupCaption { text: Tr.text("ShellTexts.GroupPermanentAccess"); Layout.topMargin: 16 }
                    Border { objectName: "SideRule1"; classes: ["side-rule"]; Layout.fillWidth: true }
                    NavButton {
                        section: 1
                        current: view.model ? view.model.IsDevices : false
                        caption: Tr.text("ShellTexts.Devices")
                        glyph: "ecran"
                        hasPip: true
                        pipCount: view.onlineCount
                        CountBadge {
                            objectName: "DevicesCount"
                            plain: true
                            shown: view.devices ? !view.devices.IsEmpty : false
                            count: view.onlineCount
                        }
                    }
                    GroupCaption { text: Tr.text("ShellTexts.GroupSystem"); Layout.topMargin: 16 }
                    Border { objectName: "SideRule2"; classes: ["side-rule"]; Layout.fillWidth: true }
                    NavButton {
                        section: 2
                        current: view.model ? view.model.IsTeam : false
                        caption: Tr.text("ShellTexts.Team")
                        glyph: "utilisateurs"
                    }
                    NavButton {
                        section: 3
                        current: view.model ? view.model.IsNetwork : false
                        caption: Tr.text("ShellTexts.Network")
                        glyph: "cloud"
                        LineIcon {
                            objectName: "NetworkWarning"
                            kind: "alerte"
                            size: 16
                            foreground: side.palette.WarningBrush
                            visible: view.network ? view.network.IsWarning : false
                        }
                    }
                    NavButton {
                        section: 4
                        current: view.model ? view.model.IsAccount : false
                        caption: Tr.text("ShellTexts.Account")
                        glyph: "utilisateur-reglages"
                    }
                    NavButton {
                        section: 5
                        current: view.model ? view.model.IsOptions : false
                        caption: Tr.text("ShellTexts.Options")
                        glyph: "parametres"
                    }
                }

                Item {
                    id: bottom
                    x: 12
                    width: parent.width - 24
                    height: 13 + account.height
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 12

                    // the line above the account
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: side.palette.SideLineBrush
                    }
                    GridLayout {
                        id: account
                        y: 13
                        width: parent.width
                        columns: 2
                        columnSpacing: 0
                        rowSpacing: 0

                        Button {
                            objectName: "AccountButton"
                            classes: view.model && view.model.IsAccount ? ["nav", "account", "selected"] : ["nav", "account"]
                            gridRow: 0
                            gridColumn: 0
                            toolTip: Tr.text("ShellTexts.AccountTip")
                            Accessible.name: toolTip
                            onClicked: view.show(4)
                            contentItem: RowLayout {
                                spacing: 0
                                Avatar {
                                    objectName: "AccountAvatar"
                                    initials: view.model ? view.model.Initials : ""
                                }
                                Panel {
                                    objectName: "AccountLabel"
                                    classes: ["side-label"]
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 10
                                    Layout.alignment: Qt.AlignVCenter
                                    Column {
                                        width: parent.width
                                        TextBlock {
                                            objectName: "DisplayName"
                                            width: parent.width
                                            font.weight: Font.DemiBold
                                            font.pixelSize: side.palette.FontSize13
                                            color: side.palette.SideTextBrush
                                            text: view.model ? view.model.DisplayName : ""
                                            elide: Text.ElideRight
                                        }
                                        TextBlock {
                                            objectName: "AccountRole"
                                            width: parent.width
                                            font.weight: Font.Normal
                                            font.pixelSize: side.palette.FontSize12
                                            color: side.palette.SideMutedBrush
                                            text: view.model ? view.model.RoleLabel : ""
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                        Button {
                            objectName: "SignOutButton"
                            classes: ["side", "sign-out"]
                            gridRow: 0
                            gridColumn: 1
                            iconKind: "deconnexion"
                            toolTip: Tr.text("ShellTexts.SignOut")
                            Accessible.name: toolTip
                            enabled: view.model ? view.model.SignOutCommand.Enabled : false
                            onClicked: view.model.SignOutCommand.Execute()
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                objectName: "PageHeader"
                Layout.fillWidth: true
                implicitHeight: header.implicitHeight + 14
                color: view.palette.SurfaceBrush
                RowLayout {
                    id: header
                    x: 24
                    y: 14
                    width: parent.width - 48
                    spacing: 10
                    TextBlock {
                        objectName: "SectionTitle"
                        classes: ["title"]
                        Layout.fillWidth: true
                        Layout.minimumHeight: 32
                        verticalAlignment: Text.AlignVCenter
                        text: view.model ? view.model.SectionTitle : ""
                        elide: Text.ElideRight
                    }
                    Button {
                        objectName: "NewCodeButton"
                        classes: ["accent"]
                        visible: view.model ? view.model.IsSessions : false
                        iconKind: "ajouter"
                        iconSize: 16
                        spacing: 8
                        text: Tr.text("ShellTexts.NewCode")
                        enabled: view.support ? view.support.CreateCodeCommand.Enabled : false
                        onClicked: view.support.CreateCodeCommand.Execute()
                    }
                }
            }

            Rectangle {
                objectName: "Content"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: view.palette.SurfaceBrush
                Item {
                    anchors.fill: parent
                    // the page header names it already
                    Section {
                        objectName: "SessionsSection"
                        shown: view.model ? view.model.IsSessions : false
                        title: ""
                        SessionsSection {
                            width: parent.width
                            page: view.model
                            home: view
                        }
                    }
                    Section {
                        objectName: "DevicesSection"
                        shown: view.model ? view.model.IsDevices : false
                        title: ""
                        DevicesSection {
                            width: parent.width
                            page: view.model
                            home: view
                        }
                    }
                    Section {
                        objectName: "TeamSection"
                        shown: view.model ? view.model.IsTeam : false
                        title: ""
                        TeamSection { width: parent.width; page: view.model }
                    }
                    Section {
                        objectName: "NetworkSection"
                        shown: view.model ? view.model.IsNetwork : false
                        title: ""
                        NetworkSection { width: parent.width; page: view.model; home: view }
                    }
                    Section {
                        objectName: "AccountSection"
                        shown: view.model ? view.model.IsAccount : false
                        title: ""
                        AccountSection { width: parent.width; page: view.model; home: view }
                    }
                    Section {
                        objectName: "OptionsSection"
                        shown: view.model ? view.model.IsOptions : false
                        title: ""
                        OptionsSection { width: parent.width; page: view.model }
                    }
                }
                // A switch swaps hundreds of items: one piece repaints faster.
                RepaintArea {
                    anchors.fill: parent
                    key: view.model ? view.model.Section : -1
                }
            }
        }
    }
}
