import QtQuick
import QtQuick.Layouts
import Ostrel.App.Views.Viewer
import Ostrel.App.Themes
import Ostrel.Localization

// The annotation bar at the bottom of the screen area: three tools, four
// colours, undo, clear and stop. The code-behind (AnnotationBar.cpp) wires
// the named parts and sets the swatches' colours and the checked states.
AnnotationBarBase {
    id: root

    Styled.sheet: "AnnotationBarStyles.txt"
    Accessible.name: Tr.text("AnnotationTexts.ToolbarName")
    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight
    width: implicitWidth
    height: implicitHeight
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 16

    Border {
        id: frame
        classes: ["annotationbar"]

        RowLayout {
            VariantScope.variant: ThemeManager.sideVariant
            spacing: 2

            ToolButton {
                objectName: "PenTool"
                classes: ["icon"]
                checkable: true
                iconKind: "crayon"
                iconSize: 16
                Accessible.name: Tr.text("AnnotationTexts.Pen")
                toolTip: Tr.text("AnnotationTexts.Pen")
            }
            ToolButton {
                objectName: "ArrowTool"
                classes: ["icon"]
                checkable: true
                iconKind: "fleche"
                iconSize: 16
                Accessible.name: Tr.text("AnnotationTexts.Arrow")
                toolTip: Tr.text("AnnotationTexts.Arrow")
            }
            ToolButton {
                objectName: "RectangleTool"
                classes: ["icon"]
                checkable: true
                iconKind: "rectangle"
                iconSize: 16
                Accessible.name: Tr.text("AnnotationTexts.Rectangle")
                toolTip: Tr.text("AnnotationTexts.Rectangle")
            }
            Border { classes: ["separator"] }
            ToolButton {
                objectName: "RedColor"
                classes: ["icon"]
                checkable: true
                Accessible.name: Tr.text("AnnotationTexts.Red")
                toolTip: Tr.text("AnnotationTexts.Red")
                contentItem: Item {
                    implicitWidth: redSwatch.implicitWidth
                    implicitHeight: redSwatch.implicitHeight
                    Ellipse { id: redSwatch; objectName: "RedSwatch"; classes: ["swatch"]; anchors.centerIn: parent }
                }
            }
            ToolButton {
                objectName: "YellowColor"
                classes: ["icon"]
                checkable: true
                Accessible.name: Tr.text("AnnotationTexts.Yellow")
                toolTip: Tr.text("AnnotationTexts.Yellow")
                contentItem: Item {
                    implicitWidth: yellowSwatch.implicitWidth
                    implicitHeight: yellowSwatch.implicitHeight
                    Ellipse { id: yellowSwatch; objectName: "YellowSwatch"; classes: ["swatch"]; anchors.centerIn: parent }
                }
            }
            ToolButton {
                objectName: "GreenColor"
                classes: ["icon"]
                checkable: true
                Accessible.name: Tr.text("AnnotationTexts.Green")
                toolTip: Tr.text("AnnotationTexts.Green")
                contentItem: Item {
                    implicitWidth: greenSwatch.implicitWidth
                    implicitHeight: greenSwatch.implicitHeight
                    Ellipse { id: greenSwatch; objectName: "GreenSwatch"; classes: ["swatch"]; anchors.centerIn: parent }
                }
            }
            ToolButton {
                objectName: "BlueColor"
                classes: ["icon"]
                checkable: true
                Accessible.name: Tr.text("AnnotationTexts.Blue")
                toolTip: Tr.text("AnnotationTexts.Blue")
                contentItem: Item {
                    implicitWidth: blueSwatch.implicitWidth
                    implicitHeight: blueSwatch.implicitHeight
                    Ellipse { id: blueSwatch; objectName: "BlueSwatch"; classes: ["swatch"]; anchors.centerIn: parent }
                }
            }
            Border { classes: ["separator"] }
            ToolButton {
                objectName: "UndoButton"
                classes: ["icon"]
                iconKind: "annuler"
                iconSize: 16
                Accessible.name: Tr.text("AnnotationTexts.Undo")
                toolTip: Tr.text("AnnotationTexts.UndoTip")
            }
            ToolButton {
                objectName: "ClearButton"
                classes: ["icon"]
                iconKind: "effacer"
                iconSize: 16
                Accessible.name: Tr.text("AnnotationTexts.Clear")
                toolTip: Tr.text("AnnotationTexts.ClearTip")
            }
            Border { classes: ["separator"] }
            ToolButton {
                objectName: "StopButton"
                text: Tr.text("AnnotationTexts.Stop")
                iconKind: "fermer"
                iconSize: 15
                spacing: 6
                Accessible.name: Tr.text("AnnotationTexts.Stop")
                toolTip: Tr.text("AnnotationTexts.StopTip")
            }
        }
    }
}
