import QtQuick
import QtQuick.Layouts
import Ostrel.App.Views.Support
import Ostrel.App.Themes
import Ostrel.Localization

// The customer's computer information: the header on top, the status and the
// buttons at the bottom, the sheet scrolling vertically in between. The
// sheet's sections come from ComputerInfoWindow.cpp; values are the
// customer's, shown as plain text, selectable and read-only.
ComputerInfoWindowBase {
    id: root
    readonly property var palette: Palettes.current

    title: Tr.text("ComputerInfoTexts.Title")
    width: 600
    height: 640
    minimumWidth: 460
    minimumHeight: 400
    color: palette.PageBrush

    Item {
        id: dock
        anchors.fill: parent
        anchors.margins: 22
        Styled.sheet: "SupportStyles.txt"

        // ---- docked top -------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: Math.max(tile.height, headerText.height) + 14
            Border {
                id: tile
                classes: ["tile"]
                width: implicitWidth
                height: implicitHeight
                LineIcon {
                    kind: "ecran"
                    width: size
                    height: size
                    x: (tile.contentItem.width - width) / 2
                    y: (tile.contentItem.height - height) / 2
                }
            }
            Column {
                id: headerText
                x: tile.width + 14
                width: parent.width - x
                spacing: 4
                TextBlock {
                    objectName: "Heading"
                    width: parent.width
                    classes: ["heading"]
                    font.pixelSize: root.palette.FontSize17
                    wrapMode: Text.Wrap
                    text: root.heading
                }
                TextBlock {
                    objectName: "Subtitle"
                    width: parent.width
                    classes: ["secondary", "small"]
                    wrapMode: Text.Wrap
                    text: root.subtitle
                }
            }
        }

        // ---- docked bottom ----------------------------------------------
        Column {
            id: bottom
            width: parent.width
            y: parent.height - height
            topPadding: 12
            spacing: 10
            TextBlock {
                objectName: "Status"
                width: parent.width
                classes: root.statusError ? ["small", "error"] : ["small"]
                wrapMode: Text.Wrap
                visible: text !== ""
                text: root.statusText
            }
            RowLayout {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "Refresh"
                    iconKind: "actualiser"
                    iconSize: 16
                    spacing: 6
                    text: Tr.text("ComputerInfoTexts.Refresh")
                    enabled: !root.loading
                    onClicked: root.Refresh()
                }
                Button {
                    objectName: "Copy"
                    text: Tr.text("ComputerInfoTexts.Copy")
                    toolTip: Tr.text("ComputerInfoTexts.CopyTip")
                    enabled: root.canCopy
                    onClicked: root.Copy()
                }
                Button {
                    objectName: "CloseButton"
                    classes: ["accent"]
                    text: Tr.text("ComputerInfoTexts.Close")
                    onClicked: root.close()
                }
            }
        }

        // ---- fill ---------------------------------------------------------
        ScrollView {
            id: scroller
            objectName: "SheetScroller"
            y: header.height
            width: parent.width
            height: Math.max(0, bottom.y - y)
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Column {
                id: sections
                objectName: "Sections"
                width: scroller.availableWidth - 8
                spacing: 18

                Repeater {
                    model: root.sections
                    delegate: Column {
                        id: section
                        required property var modelData
                        width: sections.width
                        spacing: 8
                        TextBlock {
                            width: parent.width
                            classes: ["heading"]
                            wrapMode: Text.Wrap
                            text: section.modelData.title
                        }
                        Repeater {
                            model: section.modelData.entries
                            // a row, a gauge under the value column or a note
                            delegate: Item {
                                id: entry
                                required property var modelData
                                readonly property string kind: modelData.kind
                                width: section.width
                                height: kind === "row" ? Math.max(labelText.height, valueText.height)
                                      : kind === "gauge" ? gauge.height - 4 + 2 : note.height
                                TextBlock {
                                    id: labelText
                                    objectName: "SheetLabel"
                                    visible: entry.kind === "row"
                                    width: 170
                                    classes: ["label"]
                                    wrapMode: Text.Wrap
                                    text: entry.modelData.label ?? ""
                                }
                                SelectableText {
                                    id: valueText
                                    objectName: "SheetValue"
                                    visible: entry.kind === "row"
                                    x: 170 + 12
                                    width: parent.width - x
                                    text: entry.modelData.value ?? ""
                                }
                                ProgressBar {
                                    id: gauge
                                    objectName: "SheetGauge"
                                    visible: entry.kind === "gauge"
                                    x: 182
                                    y: -4
                                    width: parent.width - x
                                    height: 6
                                    from: 0
                                    to: 100
                                    value: entry.modelData.percent ?? 0
                                    classes: entry.modelData.danger ? ["danger"] : []
                                }
                                TextBlock {
                                    id: note
                                    objectName: "SheetNote"
                                    visible: entry.kind === "note"
                                    width: parent.width
                                    classes: entry.modelData.problem ? ["error"] : []
                                    wrapMode: Text.Wrap
                                    text: entry.modelData.text ?? ""
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
