import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// One relay of the network page: its host, the server's load and state, and
// a line per probe result. `relay` is a RelayItem; `page` is the network
// page, whose ServerStateTip is read once, when the row is made.
Border {
    id: row
    property var relay
    property QtObject page
    property string serverStateTip

    classes: ["relay"]
    Styled.sheet: "RelayRowStyles.txt"
    Component.onCompleted: serverStateTip = page ? page.ServerStateTip : ""

    Column {
        width: parent.width
        spacing: 4

        RowLayout {
            width: parent.width
            spacing: 12

            TextBlock {
                objectName: "RelayHost"
                Layout.fillWidth: true
                classes: ["mono", "host"]
                text: row.relay ? row.relay.Host : ""
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Border {
                id: track
                objectName: "LoadTrack"
                classes: ["load-track"]
                visible: row.relay ? row.relay.HasLoadBar : false
                Border {
                    objectName: "LoadBar"
                    width: row.relay ? row.relay.LoadBarWidth : 0
                    height: track.height
                    classes: row.relay && row.relay.IsLoadHigh ? ["load", "high"] : ["load"]
                }
                HoverHandler { id: trackHover }
                ToolTip {
                    objectName: "LoadTip"
                    text: row.relay ? row.relay.LoadTip : ""
                    visible: trackHover.hovered && text !== ""
                }
            }
            Border {
                objectName: "ServerState"
                classes: !row.relay ? ["badge"]
                       : row.relay.IsServerOnline ? ["badge", "success"]
                       : row.relay.IsServerOffline ? ["badge", "warning"] : ["badge"]
                visible: row.relay ? row.relay.HasServerState : false
                Row {
                    spacing: 6
                    Ellipse { }
                    TextBlock {
                        objectName: "ServerLabel"
                        text: row.relay ? row.relay.ServerLabel : ""
                    }
                }
                HoverHandler { id: stateHover }
                ToolTip {
                    objectName: "ServerStateTip"
                    text: row.serverStateTip
                    visible: stateHover.hovered && text !== ""
                }
            }
        }
        Column {
            width: parent.width
            Repeater {
                model: row.relay ? row.relay.Checks : []
                delegate: RelayCheckLine {
                    required property var modelData
                    width: parent ? parent.width : 0
                    check: modelData
                }
            }
        }
    }
}
