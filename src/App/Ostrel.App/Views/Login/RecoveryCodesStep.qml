import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The new recovery codes after the set-up, to copy before going on.
Column {
    id: step
    objectName: "RecoveryCodesRegion"
    property QtObject model: null
    readonly property bool ready: model !== null

    spacing: 10

    SectionHeader {
        width: parent.width
        icon: "cle"
        heading: Tr.text("LoginTexts.RecoveryCodesTitle")
    }
    TextBlock {
        width: parent.width
        wrapMode: Text.Wrap
        text: Tr.text("LoginTexts.RecoveryCodesDescription")
    }
    TextArea {
        objectName: "RecoveryCodesBox"
        width: parent.width
        height: Math.max(200, implicitHeight)
        readOnly: true
        mono: true
        wrapMode: TextEdit.NoWrap
        Accessible.name: Tr.text("LoginTexts.RecoveryCodesLabel")
        // one code a line, whatever line break the server used
        text: step.ready ? step.model.RecoveryCodesText.replace(/\r\n?/g, "\n") : ""
    }
}
