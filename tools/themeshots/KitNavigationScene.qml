import QtQuick
import Ostrel.App.Themes

// The kit's navigation and status controls in their static states.
Rectangle {
    id: root
    width: 980
    height: 560
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    // the side menu, open and collapsed
    Rectangle {
        id: side
        VariantScope.variant: ThemeManager.sideVariant
        width: 220; height: parent.height
        color: VariantScope.palette.SideBrush
        Column {
            x: 10; y: 12; width: 200; spacing: 4
            SideMenuButton { objectName: "probeNavSelected"; width: parent.width; text: "Sessions"; iconKind: "ecran"; count: 5; selected: true }
            SideMenuButton { objectName: "probeNav"; width: parent.width; text: "Support requests"; iconKind: "discussion"; count: 120 }
            SideMenuButton { objectName: "probeNavZero"; width: parent.width; text: "Devices"; iconKind: "connexions"; count: 0 }
            SideMenuButton { objectName: "probeNavDisabled"; width: parent.width; text: "Team"; iconKind: "utilisateurs"; enabled: false }
            Row {
                spacing: 6
                Avatar { objectName: "probeSideAvatar"; name: "Anna Lind"; presence: "session" }
                TextBlock { text: "Anna Lind"; color: VariantScope.palette.SideTextBrush; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
    Rectangle {
        id: collapsedSide
        VariantScope.variant: ThemeManager.sideVariant
        x: side.width + 1
        width: 52; height: parent.height
        color: VariantScope.palette.SideBrush
        Column {
            x: 6; y: 12; width: 40; spacing: 4
            SideMenuButton { objectName: "probeNavCollapsedSelected"; width: parent.width; text: "Sessions"; iconKind: "ecran"; count: 5; selected: true; collapsed: true }
            SideMenuButton { objectName: "probeNavCollapsed"; width: parent.width; text: "Devices"; iconKind: "connexions"; count: 0; collapsed: true }
            SideMenuButton { width: parent.width; text: "Team"; iconKind: "utilisateurs"; count: 3; collapsed: true }
        }
    }

    Column {
        x: collapsedSide.x + collapsedSide.width + 20; y: 16; spacing: 14
        width: root.width - x - 20

        TextBlock { text: "Tabs"; classes: ["heading"] }
        TabBar {
            objectName: "probeTabBar"
            currentIndex: 0
            TabButton { objectName: "probeTabSelected"; text: "Open"; count: 5 }
            TabButton { objectName: "probeTab"; text: "Waiting"; count: 120 }
            TabButton { objectName: "probeTabZero"; text: "Closed"; count: 0 }
            TabButton { objectName: "probeTabDisabled"; text: "Archive"; enabled: false }
        }

        TextBlock { text: "Tool bar"; classes: ["heading"] }
        ToolBar {
            objectName: "probeToolBar"
            width: parent.width
            Row {
                spacing: 4
                ToolButton { objectName: "probeToolToggleOn"; iconKind: "micro"; checkable: true; checked: true }
                ToolButton { objectName: "probeToolToggleOff"; iconKind: "camera"; checkable: true }
                ToolButton { objectName: "probeTool"; text: "Keyboard"; iconKind: "clavier" }
                ToolButton { objectName: "probeToolDisabled"; iconKind: "plein-ecran"; enabled: false }
                ToolButton { objectName: "probeToolAccent"; text: "Stop"; classes: ["accent"] }
            }
        }

        TextBlock { text: "Avatars and counts"; classes: ["heading"] }
        Row {
            spacing: 18
            Avatar { objectName: "probeAvatarNone"; name: "Björn Ek" }
            Avatar { objectName: "probeAvatarOffline"; name: "Carla Diaz"; presence: "offline" }
            Avatar { objectName: "probeAvatarOnline"; name: "Anna Lind"; presence: "online" }
            Avatar { objectName: "probeAvatarSession"; name: "Mo"; presence: "session" }
            Row {
                spacing: 6
                anchors.verticalCenter: parent.verticalCenter
                TextBlock { text: "0:"; classes: ["secondary"] }
                CountBadge { objectName: "probeCountZero"; count: 0 }
                TextBlock { text: "5:"; classes: ["secondary"] }
                CountBadge { objectName: "probeCountFive"; count: 5 }
                TextBlock { text: "120:"; classes: ["secondary"] }
                CountBadge { objectName: "probeCountMany"; count: 120 }
            }
        }

        TextBlock { text: "Section headers"; classes: ["heading"] }
        ListSectionHeader { objectName: "probeSectionCaps"; width: 420; text: "WAITING REQUESTS"; count: 5; actionText: "Show all" }
        ListSectionHeader { objectName: "probeSectionHeading"; width: 420; text: "Team"; role: "heading"; count: 120 }
    }

    StatusBar {
        objectName: "probeStatusBar"
        anchors.bottom: parent.bottom
        x: collapsedSide.x + collapsedSide.width; width: parent.width - x
        StatusBarButton { objectName: "probeStatus"; text: "Connected" }
        StatusBarButton { objectName: "probeStatusDanger"; text: "Relay blocked"; iconKind: "alerte"; classes: ["danger"] }
        StatusBarButton { objectName: "probeStatusDisabled"; text: "Recording"; enabled: false }
    }
}
