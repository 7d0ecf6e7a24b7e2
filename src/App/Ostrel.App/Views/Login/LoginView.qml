import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Views.Login
import Ostrel.App.Themes
import Ostrel.Localization

// The sign-in page: the brand on the left, always dark; on the right the
// form, one step region at a time, with the banners, the actions and the
// progress bar. `page` is the data context and `model` the LoginViewModel
// in it; the base class moves the focus.
LoginViewBase {
    id: root
    objectName: "LoginView"
    readonly property var palette: VariantScope.palette
    readonly property bool ready: model !== null

    implicitWidth: 1200
    implicitHeight: 760

    // Enter presses the submit button, the page's default one.
    Keys.onReturnPressed: (event) => submit(event)
    Keys.onEnterPressed: (event) => submit(event)
    function submit(event) {
        if (submitButton.visible && submitButton.enabled) {
            submitButton.clicked()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    // A hyperlink-style button whose text wraps within the form.
    component Link: HyperlinkButton {
        id: link
        property QtObject command: null
        width: Math.min(implicitWidth, parent ? parent.width : implicitWidth)
        enabled: command ? command.Enabled : false
        onClicked: if (command) command.Execute()
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: link.font.family
            font.pixelSize: link.font.pixelSize
            font.weight: link.font.weight
            font.underline: link.hovered
            color: link.foreground
        }
    }

    // A button with a 16 px line icon before its text, centred.
    component IconButton: Button {
        id: button
        contentItem: Item {
            implicitWidth: line.implicitWidth
            implicitHeight: line.implicitHeight
            Row {
                id: line
                spacing: 6
                anchors.centerIn: parent
                LineIcon {
                    kind: button.iconKind
                    size: 16
                    foreground: button.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: button.text
                    textFormat: Text.PlainText
                    font.family: button.font.family
                    font.pixelSize: button.font.pixelSize
                    font.weight: button.font.weight
                    color: button.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // A step's header: the icon tile, then its heading over its hint.
    component HeaderRow: Item {
        id: header
        property string icon: ""
        property string heading: ""
        property string hint: ""
        width: parent ? parent.width : 0
        implicitHeight: Math.max(tile.height, texts.height)
        Border {
            id: tile
            classes: ["tile"]
            width: implicitWidth
            height: implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            LineIcon { kind: header.icon; anchors.centerIn: parent }
        }
        Column {
            id: texts
            x: tile.width + 12
            width: header.width - x
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            TextBlock {
                width: parent.width
                classes: ["heading"]
                wrapMode: Text.Wrap
                text: header.heading
            }
            TextBlock {
                width: parent.width
                classes: ["secondary", "small"]
                wrapMode: Text.Wrap
                text: header.hint
                visible: text !== ""
            }
        }
    }

    // A banner: the icon beside the text, which wraps.
    component Banner: Border {
        id: banner
        property string icon: ""
        property string messageName: ""
        property string messageText: ""
        width: parent ? parent.width : 0
        LineIcon {
            id: bannerIcon
            kind: banner.icon
            y: 1
        }
        TextBlock {
            objectName: banner.messageName
            text: banner.messageText
            x: bannerIcon.width + 10
            width: parent.width - x
            wrapMode: Text.Wrap
        }
    }

    // A code box: mono font, large and centred.
    component CodeBox: TextBox {
        width: parent ? parent.width : 0
        font.family: root.palette.MonoFont
        font.pixelSize: root.palette.FontSize22
        horizontalAlignment: TextInput.AlignHCenter
        placeholderText: "123 456"
    }

    Rectangle {
        anchors.fill: parent
        color: root.palette.PageBrush
    }

    // Brand column: always the dark brand variant.
    Item {
        id: brand
        objectName: "BrandColumn"
        VariantScope.variant: "TavrinDark"
        readonly property var p: VariantScope.palette
        readonly property var hero: Brand.resources.TnHeroGradient
        width: Math.round(root.width * 1.05 / 2.05)
        height: root.height
        clip: true

        Rectangle {
            anchors.fill: parent
            color: brand.hero.stops ? brand.hero.stops[brand.hero.stops.length - 1].color : brand.hero
            gradient: brand.hero.stops ? heroGradient : null
            Gradient {
                id: heroGradient
                GradientStop { position: brand.hero.stops ? brand.hero.stops[0].position : 0; color: brand.hero.stops ? brand.hero.stops[0].color : "transparent" }
                GradientStop { position: brand.hero.stops ? brand.hero.stops[brand.hero.stops.length - 1].position : 1; color: brand.hero.stops ? brand.hero.stops[brand.hero.stops.length - 1].color : "transparent" }
            }
        }
        ArtImage {
            anchors.fill: parent
            art: "TnWavesImage"
            fillMode: ArtImage.UniformToFill
            opacity: 0.8
            enabled: false
        }

        Item {
            id: dock
            anchors.fill: parent
            anchors.leftMargin: 44
            anchors.topMargin: 40
            anchors.rightMargin: 44
            anchors.bottomMargin: 40

            ArtImage {
                id: logo
                objectName: "BrandLogo"
                art: "TnLogoOnDarkImage"
                fillMode: ArtImage.Uniform
                height: 38
                width: implicitHeight > 0 ? Math.round(implicitWidth * 38 / implicitHeight) : 0
            }

            // The three strengths, wrapping: 24 apart on a line, 8 between lines.
            Item {
                id: strengths
                width: parent.width
                height: Math.max(0, flow.height - 8)
                anchors.bottom: parent.bottom
                Flow {
                    id: flow
                    width: parent.width + 24
                    Repeater {
                        model: [
                            { icon: "eclair", key: "LoginTexts.HeroFast" },
                            { icon: "securite", key: "LoginTexts.HeroSecure" },
                            { icon: "utilisateurs", key: "LoginTexts.HeroForIt" }
                        ]
                        Item {
                            width: pair.width + 24
                            height: pair.height + 8
                            Row {
                                id: pair
                                spacing: 8
                                LineIcon {
                                    kind: modelData.icon
                                    foreground: brand.p.SideAccentBrush
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                TextBlock {
                                    text: Tr.text(modelData.key)
                                    color: brand.p.SideMutedBrush
                                    font.pixelSize: brand.p.FontSize13
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
            }

            Item {
                anchors.top: logo.bottom
                anchors.bottom: strengths.top
                width: parent.width
                Column {
                    id: heroStack
                    width: Math.min(460, parent.width)
                    spacing: 14
                    anchors.verticalCenter: parent.verticalCenter
                    TextBlock {
                        id: heroTitle
                        objectName: "HeroTitle"
                        function escaped(s) {
                            return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
                        }
                        width: parent.width
                        // two runs, the second in the accent; both our own texts, escaped
                        textFormat: Text.StyledText
                        text: escaped(Tr.text("LoginTexts.HeroTitle")) + " <font color=\"" + brand.p.SideAccentBrush + "\">"
                              + escaped(Tr.text("LoginTexts.HeroTitleAccent")) + "</font>"
                        color: brand.p.SideActiveTextBrush
                        font.pixelSize: brand.p.FontSize34
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        lineHeight: brand.p.LineHeight42
                    }
                    TextBlock {
                        width: parent.width
                        text: Tr.text("LoginTexts.HeroDescription")
                        color: brand.p.SideTextBrush
                        font.pixelSize: brand.p.FontSize15
                        wrapMode: Text.Wrap
                        lineHeight: brand.p.LineHeight23
                    }
                }
            }
        }
    }

    // Form column: scrolls vertically when the window is short.
    Flickable {
        id: scroller
        objectName: "FormScroller"
        x: brand.width
        width: root.width - brand.width
        height: root.height
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, form.height + 80)
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            policy: scroller.contentHeight > scroller.height ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
            padding: 2
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: root.palette.LineStrongBrush
                opacity: scrollBar.active || scrollBar.hovered ? 1 : 0.6
            }
        }

        Column {
            id: form
            objectName: "Form"
            width: Math.max(0, Math.min(380, scroller.width - 64))
            x: Math.round((scroller.width - width) / 2)
            y: Math.max(40, Math.round((scroller.contentHeight - height) / 2))
            spacing: 20

            // 1. Heading
            Column {
                width: parent.width
                spacing: 6
                TextBlock {
                    objectName: "TitleText"
                    width: parent.width
                    classes: ["title"]
                    wrapMode: Text.Wrap
                    text: Tr.text("LoginTexts.Title")
                }
                TextBlock {
                    width: parent.width
                    classes: ["secondary"]
                    wrapMode: Text.Wrap
                    font.pixelSize: root.palette.FontSize15
                    text: Tr.text("LoginTexts.Subtitle")
                }
            }

            // 2. Information banner
            Banner {
                objectName: "InformationBanner"
                classes: ["alert"]
                icon: "info"
                visible: root.ready && root.model.HasInformation
                messageName: "InformationText"
                messageText: root.ready ? root.model.InformationMessage : ""
            }

            // 3. Credentials
            Column {
                objectName: "CredentialsRegion"
                width: parent.width
                spacing: 16
                visible: root.ready && root.model.IsCredentialsStep
                Column {
                    width: parent.width
                    spacing: 6
                    TextBlock { classes: ["label"]; text: Tr.text("LoginTexts.EmailLabel") }
                    TextBox {
                        objectName: "EmailBox"
                        width: parent.width
                        maximumLength: 256
                        placeholderText: Tr.text("LoginTexts.EmailPlaceholder")
                        Accessible.name: Tr.text("LoginTexts.EmailLabel")
                        text: root.ready ? root.model.Email : ""
                        onTextEdited: root.model.Email = text
                    }
                }
                Column {
                    width: parent.width
                    spacing: 6
                    TextBlock { classes: ["label"]; text: Tr.text("LoginTexts.PasswordLabel") }
                    TextBox {
                        objectName: "PasswordBox"
                        width: parent.width
                        classes: ["revealPasswordButton"]
                        masked: true
                        maximumLength: 512
                        Accessible.name: Tr.text("LoginTexts.PasswordLabel")
                        text: root.ready ? root.model.Password : ""
                        onTextEdited: root.model.Password = text
                    }
                    TextBlock {
                        width: parent.width
                        classes: ["secondary", "small"]
                        wrapMode: Text.Wrap
                        text: Tr.text("LoginTexts.DirectoryPasswordHint")
                    }
                }
                CheckBox {
                    objectName: "RememberMeBox"
                    width: Math.min(implicitWidth, parent.width)
                    text: Tr.text("LoginTexts.RememberMe")
                    visible: root.ready && root.model.CanRememberMe
                    checked: root.ready && root.model.RememberMe
                    onToggled: root.model.RememberMe = checked
                }
            }

            // 4. Authenticator code
            Column {
                objectName: "TwoFactorCodeRegion"
                width: parent.width
                spacing: 10
                visible: root.ready && root.model.IsTwoFactorCodeStep
                HeaderRow {
                    icon: "securite"
                    heading: Tr.text("LoginTexts.TwoFactorTitle")
                    hint: Tr.text("LoginTexts.TwoFactorCodeHint")
                }
                CodeBox {
                    objectName: "TwoFactorCodeBox"
                    maximumLength: 7
                    Accessible.name: Tr.text("LoginTexts.TwoFactorTitle")
                    text: root.ready ? root.model.TwoFactorCode : ""
                    onTextEdited: root.model.TwoFactorCode = text
                }
                Link {
                    objectName: "TwoFactorUseSecurityKeyLink"
                    text: Tr.text("LoginTexts.UseSecurityKeyInstead")
                    visible: root.ready && root.model.CanUseSecurityKey
                    command: root.ready ? root.model.UseSecurityKeyInsteadCommand : null
                }
                Link {
                    objectName: "TwoFactorUseEmailLink"
                    text: Tr.text("LoginTexts.UseEmailCodeInstead")
                    visible: root.ready && root.model.CanUseEmailLink
                    command: root.ready ? root.model.UseEmailLinkCommand : null
                }
                Link {
                    objectName: "TwoFactorUseRecoveryCodeLink"
                    text: Tr.text("LoginTexts.UseRecoveryCode")
                    command: root.ready ? root.model.UseRecoveryCodeCommand : null
                }
            }

            // 5. Security key
            Column {
                objectName: "SecurityKeyRegion"
                width: parent.width
                spacing: 10
                visible: root.ready && root.model.IsSecurityKeyStep
                HeaderRow {
                    icon: "cle"
                    heading: Tr.text("LoginTexts.SecurityKeyTitle")
                    hint: root.ready ? root.model.SecurityKeyHint : ""
                }
                Column {
                    objectName: "SecurityKeyPinGroup"
                    width: parent.width
                    spacing: 6
                    visible: root.ready && root.model.AsksSecurityKeyPin
                    TextBlock { classes: ["label"]; text: Tr.text("LoginTexts.SecurityKeyPinLabel") }
                    TextBox {
                        objectName: "SecurityKeyPinBox"
                        width: parent.width
                        masked: true
                        maximumLength: 63
                        Accessible.name: Tr.text("LoginTexts.SecurityKeyPinLabel")
                        text: root.ready ? root.model.SecurityKeyPin : ""
                        onTextEdited: root.model.SecurityKeyPin = text
                    }
                }
                TextBlock {
                    objectName: "SecurityKeyWaitingText"
                    width: parent.width
                    classes: ["secondary"]
                    wrapMode: Text.Wrap
                    text: root.ready ? root.model.SecurityKeyWaitingText : ""
                    visible: root.ready && root.model.IsWaitingForSecurityKey
                }
                Link {
                    objectName: "SecurityKeyUseAuthenticatorLink"
                    text: Tr.text("LoginTexts.UseAuthenticatorInstead")
                    visible: root.ready && root.model.CanUseAuthenticator
                    command: root.ready ? root.model.UseAuthenticatorCommand : null
                }
                Link {
                    objectName: "SecurityKeyUseEmailLink"
                    text: Tr.text("LoginTexts.UseEmailCodeInstead")
                    visible: root.ready && root.model.CanUseEmailLink
                    command: root.ready ? root.model.UseEmailLinkCommand : null
                }
                Link {
                    objectName: "SecurityKeyUseRecoveryCodeLink"
                    text: Tr.text("LoginTexts.NoKeyUseRecoveryCode")
                    visible: root.ready && !root.model.IsSecurityKeyOnly
                    command: root.ready ? root.model.UseRecoveryCodeCommand : null
                }
            }

            // 6. E-mail code
            Column {
                objectName: "EmailLinkRegion"
                width: parent.width
                spacing: 10
                visible: root.ready && root.model.IsEmailLinkStep
                HeaderRow {
                    icon: "courriel"
                    heading: Tr.text("LoginTexts.EmailCodeTitle")
                    hint: Tr.text("LoginTexts.EmailCodeSent")
                }
                Column {
                    objectName: "EmailCodeGroup"
                    width: parent.width
                    spacing: 6
                    visible: root.ready && root.model.IsWaitingForEmailLink
                    TextBlock { classes: ["label"]; text: Tr.text("LoginTexts.EmailCodeLabel") }
                    CodeBox {
                        objectName: "EmailCodeBox"
                        maximumLength: 16
                        Accessible.name: Tr.text("LoginTexts.EmailCodeLabel")
                        text: root.ready ? root.model.EmailCode : ""
                        onTextEdited: root.model.EmailCode = text
                    }
                }
                TextBlock {
                    width: parent.width
                    classes: ["secondary", "small"]
                    wrapMode: Text.Wrap
                    text: Tr.text("LoginTexts.EmailCodeValidity")
                }
                Link {
                    objectName: "SendNewCodeLink"
                    text: Tr.text("LoginTexts.SendNewCode")
                    visible: root.ready && root.model.IsWaitingForEmailLink
                    command: root.ready ? root.model.ResendEmailCodeCommand : null
                }
                Link {
                    objectName: "EmailUseSecurityKeyLink"
                    text: Tr.text("LoginTexts.UseSecurityKeyInstead")
                    visible: root.ready && root.model.CanUseSecurityKey
                    command: root.ready ? root.model.UseSecurityKeyInsteadCommand : null
                }
                Link {
                    objectName: "EmailUseAuthenticatorLink"
                    text: Tr.text("LoginTexts.UseAuthenticatorInstead")
                    visible: root.ready && root.model.CanUseAuthenticator
                    command: root.ready ? root.model.UseAuthenticatorCommand : null
                }
                Link {
                    objectName: "EmailUseRecoveryCodeLink"
                    text: Tr.text("LoginTexts.NoMailboxUseRecoveryCode")
                    command: root.ready ? root.model.UseRecoveryCodeCommand : null
                }
            }

            // 7. Two-factor setup
            Column {
                objectName: "TwoFactorSetupRegion"
                width: parent.width
                spacing: 10
                visible: root.ready && root.model.IsTwoFactorSetupStep
                HeaderRow {
                    icon: "securite"
                    heading: Tr.text("LoginTexts.SetupTitle")
                    hint: Tr.text("LoginTexts.SetupRequired")
                }
                TextBlock {
                    width: parent.width
                    classes: ["secondary"]
                    wrapMode: Text.Wrap
                    text: Tr.text("LoginTexts.SetupScan")
                }
                Rectangle {
                    objectName: "SetupQrFrame"
                    visible: !qrImage.isEmpty
                    color: "white"
                    radius: 8
                    width: qrImage.width + 16
                    height: qrImage.height + 16
                    anchors.horizontalCenter: parent.horizontalCenter
                    BitmapImage {
                        id: qrImage
                        objectName: "SetupQrImage"
                        x: 8
                        y: 8
                        width: 180
                        height: 180
                        Binding on image {
                            when: root.ready
                            value: root.model ? root.model.SetupQrCode : undefined
                        }
                    }
                }
                TextBlock {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Tr.text("LoginTexts.SetupManualKey")
                }
                TextEdit {
                    objectName: "SetupKeyText"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    horizontalAlignment: TextEdit.AlignHCenter
                    color: root.palette.TextBrush
                    selectionColor: root.palette.PrimaryBrush
                    selectedTextColor: root.palette.OnPrimaryBrush
                    font.family: root.palette.MonoFont
                    font.pixelSize: root.palette.FontSize13
                    text: root.ready ? root.model.SetupKey : ""
                }
                CodeBox {
                    objectName: "SetupCodeBox"
                    maximumLength: 7
                    Accessible.name: Tr.text("LoginTexts.SetupCodeLabel")
                    text: root.ready ? root.model.SetupCode : ""
                    onTextEdited: root.model.SetupCode = text
                }
            }

            // 8. New recovery codes
            Column {
                objectName: "RecoveryCodesRegion"
                width: parent.width
                spacing: 10
                visible: root.ready && root.model.IsRecoveryCodesStep
                HeaderRow {
                    icon: "cle"
                    heading: Tr.text("LoginTexts.RecoveryCodesTitle")
                }
                TextBlock {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Tr.text("LoginTexts.RecoveryCodesDescription")
                }
                Rectangle {
                    width: parent.width
                    height: Math.max(200, codes.implicitHeight)
                    radius: root.palette.ControlCornerRadius
                    color: root.palette.TextControlBackground
                    border.width: codes.activeFocus ? root.palette.TextControlBorderThemeThicknessFocused
                                                    : root.palette.TextControlBorderThemeThickness
                    border.color: codes.activeFocus ? root.palette.TextControlBorderBrushFocused : root.palette.TextControlBorderBrush
                    clip: true
                    T.TextArea {
                        id: codes
                        objectName: "RecoveryCodesBox"
                        anchors.fill: parent
                        padding: 10
                        readOnly: true
                        selectByMouse: true
                        persistentSelection: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.NoWrap
                        color: root.palette.TextControlForeground
                        selectionColor: root.palette.PrimaryBrush
                        selectedTextColor: root.palette.OnPrimaryBrush
                        font.family: root.palette.MonoFont
                        font.pixelSize: root.palette.FontSize14
                        Accessible.name: Tr.text("LoginTexts.RecoveryCodesLabel")
                        // one code a line, whatever line break the server used
                        text: root.ready ? root.model.RecoveryCodesText.replace(/\r\n?/g, "\n") : ""
                    }
                }
            }

            // 9. Recovery code
            Column {
                objectName: "RecoveryCodeRegion"
                width: parent.width
                spacing: 10
                visible: root.ready && root.model.IsRecoveryCodeStep
                HeaderRow {
                    icon: "cle"
                    heading: Tr.text("LoginTexts.RecoveryCodeTitle")
                }
                TextBlock {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Tr.text("LoginTexts.RecoveryCodeDescription")
                }
                TextBox {
                    objectName: "RecoveryCodeBox"
                    width: parent.width
                    maximumLength: 40
                    font.family: root.palette.MonoFont
                    Accessible.name: Tr.text("LoginTexts.RecoveryCodeTitle")
                    text: root.ready ? root.model.RecoveryCode : ""
                    onTextEdited: root.model.RecoveryCode = text
                }
                Link {
                    objectName: "AlternativeFactorLink"
                    text: root.ready ? root.model.AlternativeFactorLabel : ""
                    command: root.ready ? root.model.UseAlternativeFactorCommand : null
                }
            }

            // 10. Error banner
            Banner {
                objectName: "ErrorBanner"
                classes: ["alert", "danger"]
                icon: "alerte"
                visible: root.ready && root.model.HasError
                messageName: "ErrorText"
                messageText: root.ready ? root.model.ErrorMessage : ""
            }

            // 11. Two-factor setup on the portal
            Button {
                objectName: "SetupOnPortalButton"
                width: parent.width
                text: Tr.text("LoginTexts.SetupOnPortal")
                visible: root.ready && root.model.ShowTwoFactorSetup
                enabled: root.ready && root.model.OpenTwoFactorSetupCommand.Enabled
                onClicked: root.model.OpenTwoFactorSetupCommand.Execute()
            }

            // 12. Forget the directory login
            Link {
                objectName: "ForgetDirectoryLoginLink"
                text: Tr.text("LoginTexts.ForgetDirectoryLogin")
                visible: root.ready && root.model.ShowForgetDirectoryLogin
                command: root.ready ? root.model.ForgetDirectoryLoginCommand : null
            }

            // 13. Actions
            Item {
                objectName: "ActionRow"
                width: parent.width
                height: Math.max(backButton.visible ? backButton.height : 0, submitButton.height)
                IconButton {
                    id: backButton
                    objectName: "BackButton"
                    classes: ["ghost"]
                    iconKind: "chevron-gauche"
                    text: Tr.text("LoginTexts.Back")
                    height: Math.max(42, implicitHeight)
                    visible: root.ready && root.model.IsCodeStep
                    enabled: root.ready && root.model.BackToCredentialsCommand.Enabled
                    onClicked: root.model.BackToCredentialsCommand.Execute()
                }
                Button {
                    id: submitButton
                    objectName: "SubmitButton"
                    classes: ["accent"]
                    x: backButton.visible ? backButton.width + 10 : 0
                    width: parent.width - x
                    height: Math.max(42, implicitHeight)
                    font.pixelSize: root.palette.FontSize15
                    text: root.ready ? root.model.SubmitLabel : ""
                    enabled: root.ready && root.model.SubmitCommand.Enabled
                    onClicked: root.model.SubmitCommand.Execute()
                }
            }

            // 14. Security-key sign-in
            Column {
                objectName: "SecurityKeySignInBlock"
                width: parent.width
                spacing: 12
                visible: root.ready && root.model.ShowSecurityKeySignIn
                Item {
                    width: parent.width
                    height: orText.height
                    Rectangle {
                        width: (parent.width - orText.width) / 2 - 10
                        height: 1
                        color: root.palette.LineBrush
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    TextBlock {
                        id: orText
                        classes: ["secondary", "small"]
                        text: Tr.text("LoginTexts.Or")
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    Rectangle {
                        x: (parent.width + orText.width) / 2 + 10
                        width: (parent.width - orText.width) / 2 - 10
                        height: 1
                        color: root.palette.LineBrush
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                IconButton {
                    objectName: "SignInWithSecurityKeyButton"
                    width: parent.width
                    height: Math.max(42, implicitHeight)
                    iconKind: "cle"
                    text: Tr.text("LoginTexts.SignInWithSecurityKey")
                    enabled: root.ready && root.model.SignInWithSecurityKeyOnlyCommand.Enabled
                    onClicked: root.model.SignInWithSecurityKeyOnlyCommand.Execute()
                }
            }

            // 15. Progress
            Rectangle {
                id: progress
                objectName: "ProgressBar"
                visible: root.ready && root.model.IsBusy
                width: parent.width
                height: 4
                radius: 2
                color: root.palette.Surface3Brush
                clip: true
                Rectangle {
                    id: runner
                    width: Math.round(progress.width * 0.3)
                    height: progress.height
                    radius: 2
                    color: root.palette.PrimaryBrush
                    NumberAnimation on x {
                        from: -runner.width
                        to: progress.width
                        duration: 1400
                        loops: Animation.Infinite
                        running: progress.visible
                    }
                }
            }
        }
    }
}
