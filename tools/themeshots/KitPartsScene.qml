import QtQuick
import Ostrel.App.Themes

// The kit's page parts: cards, headers, messages, fields, the logo, icon
// buttons, links and scrolling. Every control is named "probe...".
Rectangle {
    id: root
    width: 980
    height: 800
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    // commands as the view models give them: Enabled and Execute()
    readonly property var enabledCommand: ({ Enabled: true, Execute: function() {} })
    readonly property var disabledCommand: ({ Enabled: false, Execute: function() {} })

    Row {
        x: 20; y: 16
        spacing: 24
        Column {
            width: 440
            spacing: 14
            Row {
                spacing: 16
                BrandLogo { objectName: "probeBrandLogo" }
                Rectangle {
                    VariantScope.variant: "TavrinDark"
                    color: VariantScope.palette.SideBrush
                    width: darkLogo.width + 16; height: darkLogo.height + 12
                    BrandLogo { id: darkLogo; objectName: "probeBrandLogoOnDark"; x: 8; y: 6; height: 28; onDark: true }
                }
            }
            PageHeader {
                objectName: "probePageHeader"
                width: parent.width
                title: "Sign in"
                subtitle: "Use your Tavrin account to reach your computers."
                lead: true
            }
            PageHeader {
                objectName: "probePageHeaderActions"
                width: parent.width
                title: "Devices"
                subtitle: "3 online"
                actions: [
                    IconButton { objectName: "probeHeaderRefresh"; iconKind: "actualiser"; classes: ["icon"] },
                    Button { objectName: "probeHeaderAdd"; text: "Add"; classes: ["accent"] }
                ]
            }
            SectionHeader { objectName: "probeSectionHeader"; width: parent.width; icon: "securite"; heading: "Two-step sign-in"; hint: "Enter the 6-digit code from your app." }
            SectionHeader { objectName: "probeSectionHeaderNoHint"; width: parent.width; icon: "cle"; heading: "Recovery code" }
            SectionHeader { objectName: "probeSectionHeaderProminent"; width: parent.width; prominent: true; icon: "telechargement"; heading: "Install for every user"; hint: "The console moves to a per-machine install; your settings stay." }
            InfoBar { objectName: "probeInfoInformation"; width: parent.width; severity: "information"; text: "Your organisation signs you in through its directory." }
            InfoBar { objectName: "probeInfoWarning"; width: parent.width; severity: "warning"; text: "The relay check failed: TURN over TCP is blocked." }
            InfoBar { objectName: "probeInfoError"; width: parent.width; severity: "error"; text: "The e-mail address or the password is wrong."; actionText: "Retry"; command: root.enabledCommand }
            InfoBar { objectName: "probeInfoNotice"; width: parent.width; severity: "notice"; text: "A new version is ready: it installs when you next start the console."; actionText: "Restart" }
            Divider { objectName: "probeDivider"; width: parent.width }
            Divider { objectName: "probeDividerText"; width: parent.width; text: "or" }
            Row {
                spacing: 10
                height: 40
                IconButton { objectName: "probeIconButtonGhost"; classes: ["ghost"]; iconKind: "chevron-gauche"; text: "Back"; height: 42 }
                IconButton { objectName: "probeIconButton"; iconKind: "cle"; text: "Sign in with a security key"; height: 42 }
                IconButton { objectName: "probeIconButtonDisabled"; iconKind: "deconnexion"; text: "Off"; enabled: false }
                Divider { objectName: "probeDividerVertical"; orientation: Qt.Vertical; height: 32 }
                IconButton { objectName: "probeIconButtonIconOnly"; iconKind: "parametres"; classes: ["icon"] }
            }
            Column {
                width: 260
                spacing: 6
                Link { objectName: "probeLink"; text: "Use a recovery code"; command: root.enabledCommand }
                Link { objectName: "probeLinkDisabled"; text: "Send a new code (in 30 s)"; command: root.disabledCommand }
                Link { objectName: "probeLinkWrapping"; text: "I have no access to my mailbox: use a recovery code instead" ; command: root.enabledCommand }
            }
        }
        Column {
            width: 480
            spacing: 14
            Card {
                objectName: "probeCard"
                width: parent.width
                title: "Account"
                header: [ Button { objectName: "probeCardHeaderButton"; text: "Edit"; classes: ["small", "ghost"] } ]
                footer: [
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        Button { objectName: "probeCardLater"; text: "Later" }
                        Button { objectName: "probeCardSave"; text: "Save"; classes: ["accent"] }
                    }
                ]
                Column {
                    width: parent.width
                    spacing: 12
                    FormField { objectName: "probeFieldHint"; width: parent.width; label: "E-mail"; hint: "As on the portal."; TextBox { objectName: "probeFieldHintBox"; text: "anna@example.com" } }
                    FormField { objectName: "probeFieldError"; width: parent.width; label: "Password"; hint: "Not shown"; error: "The password is wrong."; TextBox { objectName: "probeFieldErrorBox"; masked: true; text: "secret" } }
                    FormField { objectName: "probeFieldPlain"; width: parent.width; label: "Theme"; stretch: false; ComboBox { objectName: "probeFieldCombo"; model: ["Light", "Dark"] } }
                }
            }
            Card {
                objectName: "probeCardBodyOnly"
                width: parent.width
                horizontalPadding: 32
                verticalPadding: 28
                Column {
                    width: parent.width
                    spacing: 20
                    BrandLogo { objectName: "probeCardLogo" }
                    SectionHeader { objectName: "probeCardSection"; width: parent.width; prominent: true; icon: "alerte"; heading: "The console must restart"; hint: "It restarts by itself in a moment." }
                    ProgressBar { objectName: "probeCardProgress"; width: parent.width; indeterminate: true }
                }
            }
            Row {
                spacing: 14
                ScrollView {
                    objectName: "probeScrollView"
                    width: 230; height: 150
                    contentWidth: availableWidth
                    Column {
                        width: 220
                        Repeater {
                            model: 12
                            TextBlock { text: "Notice line " + (index + 1) }
                        }
                    }
                }
                ScrollView {
                    objectName: "probeScrollViewBoth"
                    width: 230; height: 150
                    SelectableText {
                        objectName: "probeScrollText"
                        wrapMode: TextEdit.NoWrap
                        classes: ["mono"]
                        text: "Both ways: a long line that runs past the right edge of the view\n" + "line\n".repeat(14)
                    }
                }
            }
        }
    }
}
