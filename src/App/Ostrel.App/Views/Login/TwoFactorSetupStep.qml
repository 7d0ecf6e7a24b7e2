import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// Setting up the authenticator app: the QR code to scan, the key to type
// by hand, and the first code it shows.
Column {
    id: step
    objectName: "TwoFactorSetupRegion"
    property QtObject model: null
    readonly property bool ready: model !== null

    spacing: 10

    SectionHeader {
        width: parent.width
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
    // A QR code needs its light quiet zone in every theme: the frame takes
    // the light variant's surface.
    Rectangle {
        objectName: "SetupQrFrame"
        VariantScope.variant: "TavrinLight"
        visible: !qrImage.isEmpty
        color: VariantScope.palette.SurfaceBrush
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
                when: step.ready
                value: step.model ? step.model.SetupQrCode : undefined
            }
        }
    }
    TextBlock {
        width: parent.width
        wrapMode: Text.Wrap
        text: Tr.text("LoginTexts.SetupManualKey")
    }
    SelectableText {
        objectName: "SetupKeyText"
        width: parent.width
        classes: ["mono"]
        wrapMode: TextEdit.WrapAnywhere
        horizontalAlignment: TextEdit.AlignHCenter
        text: step.ready ? step.model.SetupKey : ""
    }
    CodeBox {
        objectName: "SetupCodeBox"
        width: parent.width
        maximumLength: 7
        Accessible.name: Tr.text("LoginTexts.SetupCodeLabel")
        text: step.ready ? step.model.SetupCode : ""
        onTextEdited: step.model.SetupCode = text
    }
}
