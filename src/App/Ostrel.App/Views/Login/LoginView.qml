import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Views.Login
import Ostrel.App.Themes
import Ostrel.Localization

// The sign-in page: the brand on the left, always dark; on the right the
// form, one step at a time, with the banners, the actions and the progress
// bar. `page` is the data context and `model` the LoginViewModel in it; the
// base class moves the focus to the box the model asks for.
//
// Each step is its own file, loaded the first time it is shown and kept
// afterwards: the start makes only the step on screen, and a step left and
// shown again keeps what was typed in it. The banners and the progress bar
// are made when first shown as well.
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

    // A step's region from its file, loaded (its types with it) once it is
    // first shown, then only hidden; it follows the page's model.
    component StepLoader: Loader {
        id: loader
        property bool shown: false
        property string file: ""
        property QtObject model: null
        width: parent ? parent.width : 0
        visible: shown
        onShownChanged: if (shown) make()
        Component.onCompleted: if (shown) make()
        function make() {
            if (source.toString() === "")
                setSource(Qt.resolvedUrl(file), { model: loader.model })
        }
        Binding {
            target: loader.item
            when: loader.item !== null
            property: "model"
            value: loader.model
        }
    }

    // A part shown now and then (a banner, the progress bar): made the
    // first time it shows, then only hidden.
    component ShownPart: Loader {
        property bool shown: false
        width: parent ? parent.width : 0
        visible: shown
        active: false
        onShownChanged: if (shown) active = true
        Component.onCompleted: if (shown) active = true
    }

    Rectangle {
        anchors.fill: parent
        color: root.palette.PageBrush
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

        T.ScrollBar.vertical: ScrollBar {
            objectName: "FormScrollBar"
        }

        Column {
            id: form
            objectName: "Form"
            width: Math.max(0, Math.min(380, scroller.width - 64))
            x: Math.round((scroller.width - width) / 2)
            y: Math.max(40, Math.round((scroller.contentHeight - height) / 2))
            spacing: 20

            PageHeader {
                // the title's text, as the page's tests read it
                readonly property string text: title
                objectName: "TitleText"
                width: parent.width
                lead: true
                title: Tr.text("LoginTexts.Title")
                subtitle: Tr.text("LoginTexts.Subtitle")
            }

            ShownPart {
                shown: root.ready && root.model.HasInformation
                sourceComponent: InfoBar {
                    objectName: "InformationBanner"
                    severity: "information"
                    text: root.ready ? root.model.InformationMessage : ""
                    Component.onCompleted: message.objectName = "InformationText"
                }
            }

            StepLoader {
                model: root.model
                shown: root.ready && root.model.IsCredentialsStep
                file: "CredentialsStep.qml"
            }
            StepLoader {
                model: root.model
                shown: root.ready && root.model.IsTwoFactorCodeStep
                file: "TwoFactorCodeStep.qml"
            }
            StepLoader {
                model: root.model
                shown: root.ready && root.model.IsSecurityKeyStep
                file: "SecurityKeyStep.qml"
            }
            StepLoader {
                model: root.model
                shown: root.ready && root.model.IsEmailLinkStep
                file: "EmailCodeStep.qml"
            }
            StepLoader {
                model: root.model
                shown: root.ready && root.model.IsTwoFactorSetupStep
                file: "TwoFactorSetupStep.qml"
            }
            StepLoader {
                model: root.model
                shown: root.ready && root.model.IsRecoveryCodesStep
                file: "RecoveryCodesStep.qml"
            }
            StepLoader {
                model: root.model
                shown: root.ready && root.model.IsRecoveryCodeStep
                file: "RecoveryCodeStep.qml"
            }

            ShownPart {
                shown: root.ready && root.model.HasError
                sourceComponent: InfoBar {
                    objectName: "ErrorBanner"
                    severity: "error"
                    text: root.ready ? root.model.ErrorMessage : ""
                    Component.onCompleted: message.objectName = "ErrorText"
                }
            }

            // Two-factor setup on the portal
            Button {
                objectName: "SetupOnPortalButton"
                width: parent.width
                text: Tr.text("LoginTexts.SetupOnPortal")
                visible: root.ready && root.model.ShowTwoFactorSetup
                enabled: root.ready && root.model.OpenTwoFactorSetupCommand.Enabled
                onClicked: root.model.OpenTwoFactorSetupCommand.Execute()
            }

            Link {
                objectName: "ForgetDirectoryLoginLink"
                text: Tr.text("LoginTexts.ForgetDirectoryLogin")
                visible: root.ready && root.model.ShowForgetDirectoryLogin
                command: root.ready ? root.model.ForgetDirectoryLoginCommand : null
            }

            // Back on the code steps, then the submit button.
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
                    // the sheet has no large button yet
                    font.pixelSize: root.palette.FontSize15
                    text: root.ready ? root.model.SubmitLabel : ""
                    enabled: root.ready && root.model.SubmitCommand.Enabled
                    onClicked: root.model.SubmitCommand.Execute()
                }
            }

            // Signing in with a security key alone
            Column {
                objectName: "SecurityKeySignInBlock"
                width: parent.width
                spacing: 12
                visible: root.ready && root.model.ShowSecurityKeySignIn
                Divider {
                    width: parent.width
                    text: Tr.text("LoginTexts.Or")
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

            ShownPart {
                shown: root.ready && root.model.IsBusy
                sourceComponent: ProgressBar {
                    objectName: "ProgressBar"
                    indeterminate: true
                }
            }
        }
    }

    // Until the page host gives the page its size, the brand column takes
    // the page's natural size, the window's first one: its waves then start
    // drawing on a worker as it is completed, not after the page is made.
    BrandColumn {
        id: brand
        width: Math.round((root.width > 0 ? root.width : root.implicitWidth) * 1.05 / 2.05)
        height: root.height > 0 ? root.height : root.implicitHeight
    }
}
