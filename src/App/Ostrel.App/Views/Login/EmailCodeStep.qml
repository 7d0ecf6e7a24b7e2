import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The code sent by e-mail: its box while the page waits for it, a new
// code, and the ways to another factor.
Column {
    id: step
    objectName: "EmailLinkRegion"
    property QtObject model: null
    readonly property bool ready: model !== null

    spacing: 10

    SectionHeader {
        width: parent.width
        icon: "courriel"
        heading: Tr.text("LoginTexts.EmailCodeTitle")
        hint: Tr.text("LoginTexts.EmailCodeSent")
    }
    FormField {
        objectName: "EmailCodeGroup"
        width: parent.width
        visible: step.ready && step.model.IsWaitingForEmailLink
        label: Tr.text("LoginTexts.EmailCodeLabel")
        CodeBox {
            objectName: "EmailCodeBox"
            maximumLength: 16
            Accessible.name: Tr.text("LoginTexts.EmailCodeLabel")
            text: step.ready ? step.model.EmailCode : ""
            onTextEdited: step.model.EmailCode = text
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
        visible: step.ready && step.model.IsWaitingForEmailLink
        command: step.ready ? step.model.ResendEmailCodeCommand : null
    }
    Link {
        objectName: "EmailUseSecurityKeyLink"
        text: Tr.text("LoginTexts.UseSecurityKeyInstead")
        visible: step.ready && step.model.CanUseSecurityKey
        command: step.ready ? step.model.UseSecurityKeyInsteadCommand : null
    }
    Link {
        objectName: "EmailUseAuthenticatorLink"
        text: Tr.text("LoginTexts.UseAuthenticatorInstead")
        visible: step.ready && step.model.CanUseAuthenticator
        command: step.ready ? step.model.UseAuthenticatorCommand : null
    }
    Link {
        objectName: "EmailUseRecoveryCodeLink"
        text: Tr.text("LoginTexts.NoMailboxUseRecoveryCode")
        command: step.ready ? step.model.UseRecoveryCodeCommand : null
    }
}
