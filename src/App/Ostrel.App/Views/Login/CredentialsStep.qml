import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The first step: the e-mail address or directory login, the password and
// "stay signed in". `model` is the LoginViewModel.
Column {
    id: step
    objectName: "CredentialsRegion"
    property QtObject model: null
    readonly property bool ready: model !== null

    spacing: 16

    FormField {
        width: parent.width
        label: Tr.text("LoginTexts.EmailLabel")
        TextBox {
            objectName: "EmailBox"
            maximumLength: 256
            placeholderText: Tr.text("LoginTexts.EmailPlaceholder")
            Accessible.name: Tr.text("LoginTexts.EmailLabel")
            text: step.ready ? step.model.Email : ""
            onTextEdited: step.model.Email = text
        }
    }
    FormField {
        width: parent.width
        label: Tr.text("LoginTexts.PasswordLabel")
        hint: Tr.text("LoginTexts.DirectoryPasswordHint")
        TextBox {
            objectName: "PasswordBox"
            classes: ["revealPasswordButton"]
            masked: true
            maximumLength: 512
            Accessible.name: Tr.text("LoginTexts.PasswordLabel")
            text: step.ready ? step.model.Password : ""
            onTextEdited: step.model.Password = text
        }
    }
    CheckBox {
        objectName: "RememberMeBox"
        width: Math.min(implicitWidth, parent.width)
        text: Tr.text("LoginTexts.RememberMe")
        visible: step.ready && step.model.CanRememberMe
        checked: step.ready && step.model.RememberMe
        onToggled: step.model.RememberMe = checked
    }
}
