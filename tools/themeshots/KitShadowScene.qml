import QtQuick
import Ostrel.App.Themes

// The kit's shadow: the palette's (transparent: nothing drawn), a fixed one
// behind a rounded box, several at once, one through a Border's sheet value
// (also when it clips), and one on a translucent box, which must not show
// through it. Every box is named "probe...".
Rectangle {
    id: root
    width: 720
    height: 420
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    component Box: Rectangle {
        property alias label: caption.text
        width: 180; height: 110
        radius: 12
        color: root.p.SurfaceBrush
        border.color: root.p.LineBrush
        border.width: 1
        TextBlock { id: caption; anchors.centerIn: parent; textFormat: Text.PlainText }
    }

    Grid {
        x: 40; y: 40
        columns: 3
        spacing: 56

        Item {
            width: 180; height: 110
            Shadow { anchors.fill: palette1; radius: 12; shadows: root.p.SmallShadow }
            Box { id: palette1; objectName: "probeShadowPalette"; label: "SmallShadow" }
        }
        Item {
            width: 180; height: 110
            Shadow { anchors.fill: fixed1; radius: 12; shadows: "0 8 24 0 #66000000" }
            Box { id: fixed1; objectName: "probeShadowFixed"; label: "0 8 24 0 #66000000" }
        }
        Item {
            width: 180; height: 110
            Shadow { anchors.fill: two; radius: 12; shadows: "0 1 2 0 #33000000, 0 12 32 4 #40000000" }
            Box { id: two; objectName: "probeShadowTwo"; label: "two shadows" }
        }
        Border {
            objectName: "probeShadowBorder"
            classes: ["card"]
            width: 180; height: 110
            Styled.local: ({ BoxShadow: "0 8 24 0 #66000000" })
            TextBlock { textFormat: Text.PlainText; text: "Border" }
        }
        Border {
            objectName: "probeShadowBorderClipping"
            classes: ["card"]
            width: 180; height: 110
            Styled.local: ({ BoxShadow: "0 8 24 0 #66000000", ClipToBounds: true })
            TextBlock { textFormat: Text.PlainText; text: "Border, clipping its content"; width: 400 }
        }
        Item {
            width: 180; height: 110
            Shadow { anchors.fill: glass; radius: 12; shadows: "0 8 24 0 #66000000" }
            Rectangle {
                id: glass
                objectName: "probeShadowTranslucent"
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.color: root.p.LineStrongBrush
                border.width: 1
                TextBlock { anchors.centerIn: parent; textFormat: Text.PlainText; text: "translucent" }
            }
        }
    }
}
