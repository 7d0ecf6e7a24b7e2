import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A panel in the sheet's card look with three slots:
//     Card { title: "Devices"; Column { ... }; footer: [ Button { text: "Close" } ] }
// The header strip runs edge to edge under the card-header class; the body
// (the default slot) and the footer sit inside the card's padding, which a
// page may override with horizontalPadding / verticalPadding.
T.Frame {
    id: control
    property var classes: []
    property string title: ""
    // items of the header strip, in a row at its right end
    property alias header: headerItems.data
    // items of the footer; they lay themselves out in its width (anchors.right for trailing buttons)
    property alias footer: footerItems.data
    readonly property bool hasHeader: title !== "" || headerItems.children.length > 0
    readonly property bool hasFooter: footerItems.children.length > 0
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property var sheetPadding: styleValues.Padding ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property var borderThickness: styleValues.BorderThickness ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property color foreground: styleValues.Foreground ?? palette.TextBrush

    Styled.type: "Border"
    Styled.classes: ["card"].concat(classes)

    visible: styleValues.IsVisible ?? true
    // the sheet's two numbers: across, then down
    padding: sheetPadding.left
    verticalPadding: sheetPadding.top
    spacing: 20
    topPadding: (hasHeader ? headerStrip.height : 0) + verticalPadding
    bottomPadding: (hasFooter ? footerItems.height + spacing : 0) + verticalPadding
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding,
                            hasHeader ? headerStrip.implicitWidth : 0)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Rectangle {
        color: control.styleValues.Background ?? "transparent"
        radius: Math.min(control.styleValues.CornerRadius ?? 0, Math.min(width, height) / 2)
        border.width: control.borderThickness.left
        border.color: control.styleValues.BorderBrush ?? "transparent"
    }

    Border {
        id: headerStrip
        objectName: "CardHeader"
        parent: control
        classes: ["card-header"]
        visible: control.hasHeader
        width: control.width
        Item {
            implicitWidth: titleText.implicitWidth + (headerItems.width > 0 ? headerItems.width + 12 : 0)
            implicitHeight: Math.max(titleText.visible ? titleText.height : 0, headerItems.height)
            width: headerStrip.contentItem.width
            height: implicitHeight
            TextBlock {
                id: titleText
                classes: ["heading"]
                visible: control.title !== ""
                text: control.title
                width: Math.min(implicitWidth, parent.width - (headerItems.width > 0 ? headerItems.width + 12 : 0))
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                id: headerItems
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
            }
        }
    }

    Item {
        id: footerItems
        objectName: "CardFooter"
        parent: control
        x: control.leftPadding
        y: control.height - control.verticalPadding - height
        width: control.availableWidth
        height: childrenRect.height
        visible: control.hasFooter
    }
}
