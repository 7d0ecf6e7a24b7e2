import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// One of the recovery codes in place of the second factor.
Column {
    id: step
    objectName: "RecoveryCodeRegion"
    property QtObject model: null
    readonly property bool ready: model !== null
    readonly property var palette: VariantScope.palette

    spacing: 10

    SectionHeader {
        width: parent.width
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
        // the kit's text box has no mono form yet
        font.family: step.palette.MonoFont
        Accessible.name: Tr.text("LoginTexts.RecoveryCodeTitle")
        text: step.ready ? step.model.RecoveryCode : ""
        onTextEdited: step.model.RecoveryCode = text
    }
    Link {
        objectName: "AlternativeFactorLink"
        text: step.ready ? step.model.AlternativeFactorLabel : ""
        command: step.ready ? step.model.UseAlternativeFactorCommand : null
    }
}
