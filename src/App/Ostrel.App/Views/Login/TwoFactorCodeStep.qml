import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The authenticator app's code, with the ways to another factor.
Column {
    id: step
    objectName: "TwoFactorCodeRegion"
    property QtObject model: null
    readonly property bool ready: model !== null

    spacing: 10

    SectionHeader {
        width: parent.width
        icon: "securite"
        heading: Tr.text("LoginTexts.TwoFactorTitle")
        hint: Tr.text("LoginTexts.TwoFactorCodeHint")
    }
    CodeBox {
        objectName: "TwoFactorCodeBox"
        width: parent.width
        maximumLength: 7
        Accessible.name: Tr.text("LoginTexts.TwoFactorTitle")
        text: step.ready ? step.model.TwoFactorCode : ""
        onTextEdited: step.model.TwoFactorCode = text
    }
    Link {
        objectName: "TwoFactorUseSecurityKeyLink"
        text: Tr.text("LoginTexts.UseSecurityKeyInstead")
        visible: step.ready && step.model.CanUseSecurityKey
        command: step.ready ? step.model.UseSecurityKeyInsteadCommand : null
    }
    Link {
        objectName: "TwoFactorUseEmailLink"
        text: Tr.text("LoginTexts.UseEmailCodeInstead")
        visible: step.ready && step.model.CanUseEmailLink
        command: step.ready ? step.model.UseEmailLinkCommand : null
    }
    Link {
        objectName: "TwoFactorUseRecoveryCodeLink"
        text: Tr.text("LoginTexts.UseRecoveryCode")
        command: step.ready ? step.model.UseRecoveryCodeCommand : null
    }
}
