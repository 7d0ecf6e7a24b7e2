import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The connecting page while its retry loop is being built.
Item {
    id: view
    property QtObject page
    readonly property var palette: VariantScope.palette

    Border {
        classes: ["card"]
        width: Math.min(480, view.width - 48)
        anchors.centerIn: parent
        Column {
            width: parent.width
            spacing: 20
            ArtImage { art: "TnLogoImage"; height: 34; width: implicitHeight > 0 ? implicitWidth * 34 / implicitHeight : 0 }
            Row {
                spacing: 14
                Border {
                    classes: ["tile"]
                    LineIcon { kind: "actualiser"; anchors.centerIn: parent }
                }
                TextBlock {
                    anchors.verticalCenter: parent.verticalCenter
                    classes: ["heading"]
                    text: Tr.text("ConnectingTexts.ConnectingToServer")
                }
            }
        }
    }
}
