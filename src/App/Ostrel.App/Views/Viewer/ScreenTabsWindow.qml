import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrel.App.Views.Viewer
import Ostrel.App.Themes
import Ostrel.Localization

// The support sessions' screens, a tab each: the tab strip at the top, the
// hosted views on top of each other below it (only the selected one
// visible), and the close-all flyout in the middle. ScreenTabsWindow.cpp
// fills the strip's list and drives the views.
ScreenTabsWindowBase {
    id: window
    readonly property var palette: Palettes.current

    title: Tr.text("ScreenTexts.TabsTitle")
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 400
    color: palette.VideoBrush

    Item {
        id: root
        objectName: "Root"
        Styled.sheet: "ScreenTabsStyles.txt"
        anchors.fill: parent

        Border {
            id: tabStrip
            objectName: "TabStrip"
            Styled.name: "TabStrip"
            width: root.width

            Item {
                VariantScope.variant: ThemeManager.sideVariant
                implicitWidth: tabs.implicitWidth
                implicitHeight: tabs.implicitHeight
                width: tabStrip.width - tabStrip.padding.left - tabStrip.padding.right

                TabBar {
                    id: tabs
                    objectName: "Tabs"
                    spacing: 2
                    width: Math.min(implicitWidth, parent.width)
                }
                // the tabs, one a row of the window's list (a tab bar takes
                // only the tab buttons it is given)
                Instantiator {
                    model: window.tabItems
                    onObjectAdded: (index, object) => tabs.insertItem(index, object)
                    onObjectRemoved: (index, object) => {
                        for (let i = 0; i < tabs.count; ++i) {
                            if (tabs.itemAt(i) === object) {
                                tabs.takeItem(i)
                                return
                            }
                        }
                    }
                    delegate: TabButton {
                        id: screenTab
                        required property var tab
                        readonly property var chat: screenTab.tab.Chat
                        objectName: "ScreenTab"
                        classes: ["screentab"]
                        // the window's selection, never the button's own
                        checkable: false
                        checked: screenTab.tab.IsSelected
                        focusPolicy: Qt.NoFocus
                        Accessible.name: screenTab.tab.Title
                        onClicked: window.SelectTab(screenTab.tab)
                        ToolTip {
                            text: screenTab.tab.Title
                            visible: screenTab.hovered && !closeButton.hovered && !microphoneHover.hovered
                        }

                        contentItem: RowLayout {
                            spacing: 8
                            Ellipse {
                                objectName: "TabLinkDot"
                                classes: ["link"].concat(screenTab.tab.IsLinkOk ? ["ok"] : screenTab.tab.IsLinkWarning ? ["warning"]
                                                         : screenTab.tab.IsLinkFailed ? ["failed"] : [])
                                Layout.preferredWidth: 8
                                Layout.preferredHeight: 8
                                Layout.alignment: Qt.AlignVCenter
                            }
                            TextBlock {
                                id: label
                                objectName: "TabLabel"
                                Styled.name: "TabLabel"
                                text: screenTab.tab.Label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                // the part that selects is at most 280 wide
                                Layout.maximumWidth: 280 - screenTab.leftPadding - 22 - 16
                                                     - (microphone.visible ? 21 : 0) - (badge.visible ? badge.width + 8 : 0)
                                Layout.alignment: Qt.AlignVCenter
                            }
                            LineIcon {
                                id: microphone
                                objectName: "TabMicrophone"
                                kind: "micro"
                                size: 13
                                foreground: label.color
                                visible: screenTab.chat ? screenTab.chat.IsMicrophoneOn : false
                                Layout.alignment: Qt.AlignVCenter
                                HoverHandler { id: microphoneHover }
                                ToolTip {
                                    text: Tr.text("ScreenTexts.TabMicrophoneTip")
                                    visible: microphoneHover.hovered
                                }
                            }
                            CountBadge {
                                id: badge
                                objectName: "TabUnread"
                                plain: true
                                shown: screenTab.chat ? screenTab.chat.HasUnread : false
                                text: screenTab.chat ? screenTab.chat.UnreadLabel : ""
                                Layout.alignment: Qt.AlignVCenter
                            }
                            Button {
                                id: closeButton
                                objectName: "TabCloseButton"
                                classes: ["tabclose"]
                                focusPolicy: Qt.NoFocus
                                iconKind: "fermer"
                                iconSize: 12
                                Accessible.name: Tr.text("ScreenTexts.CloseScreen")
                                toolTip: Tr.text("ScreenTexts.CloseTip")
                                Layout.alignment: Qt.AlignVCenter
                                onClicked: window.CloseTab(screenTab.tab)
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: screenViews
            objectName: "ScreenViews"
            y: tabStrip.visible ? tabStrip.height : 0
            width: root.width
            height: Math.max(0, root.height - y)
        }

        Popup {
            id: closeAllFlyout
            objectName: "CloseAllFlyout"
            x: Math.round((root.width - width) / 2)
            y: Math.round((root.height - height) / 2)
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
            // a stack 380 wide with a margin of 4
            contentWidth: flyoutStack.width + 8
            contentHeight: flyoutStack.implicitHeight + 8

            ColumnLayout {
                id: flyoutStack
                x: 4
                y: 4
                width: 380
                spacing: 10

                TextBlock {
                    objectName: "CloseAllTitle"
                    Layout.fillWidth: true
                    text: Tr.text("ScreenTexts.CloseAllTitle")
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                TextBlock {
                    objectName: "CloseAllText"
                    classes: ["secondary", "small"]
                    Layout.fillWidth: true
                    text: Tr.text("ScreenTexts.CloseAllText")
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: 8
                    Button {
                        objectName: "CloseAllCancelButton"
                        text: Tr.text("ScreenTexts.Cancel")
                        onClicked: window.CancelCloseAll()
                    }
                    Button {
                        objectName: "CloseAllConfirmButton"
                        classes: ["accent"]
                        text: Tr.text("ScreenTexts.CloseAll")
                        onClicked: window.ConfirmCloseAll()
                    }
                }
            }
        }
    }
}
