import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The security key: its PIN when the key asks for one, the wait for a
// touch, and the ways to another factor; a sign-in by the key alone has no
// recovery code to fall back on.
Column {
    id: step
    objectName: "SecurityKeyRegion"
    property QtObject model: null
    readonly property bool ready: model !== null

    spacing: 10

    SectionHeader {
        width: parent.width
        icon: "cle"
        heading: Tr.text("LoginTexts.SecurityKeyTitle")
        hint: step.ready ? step.model.SecurityKeyHint : ""
    }
    FormField {
        objectName: "SecurityKeyPinGroup"
        width: parent.width
        visible: step.ready && step.model.AsksSecurityKeyPin
        label: Tr.text("LoginTexts.SecurityKeyPinLabel")
        TextBox {
            objectName: "SecurityKeyPinBox"
            masked: true
            maximumLength: 63
            Accessible.name: Tr.text("LoginTexts.SecurityKeyPinLabel")
            text: step.ready ? step.model.SecurityKeyPin : ""
            onTextEdited: step.model.SecurityKeyPin = text
        }
    }
    TextBlock {
        objectName: "SecurityKeyWaitingText"
        width: parent.width
        classes: ["secondary"]
        wrapMode: Text.Wrap
        text: step.ready ? step.model.SecurityKeyWaitingText : ""
        visible: step.ready && step.model.IsWaitingForSecurityKey
    }
    Link {
        objectName: "SecurityKeyUseAuthenticatorLink"
        text: Tr.text("LoginTexts.UseAuthenticatorInstead")
        visible: step.ready && step.model.CanUseAuthenticator
        command: step.ready ? step.model.UseAuthenticatorCommand : null
    }
    Link {
        objectName: "SecurityKeyUseEmailLink"
        text: Tr.text("LoginTexts.UseEmailCodeInstead")
        visible: step.ready && step.model.CanUseEmailLink
        command: step.ready ? step.model.UseEmailLinkCommand : null
    }
    Link {
        objectName: "SecurityKeyUseRecoveryCodeLink"
        text: Tr.text("LoginTexts.NoKeyUseRecoveryCode")
        visible: step.ready && !step.model.IsSecurityKeyOnly
        command: step.ready ? step.model.UseRecoveryCodeCommand : null
    }
}
