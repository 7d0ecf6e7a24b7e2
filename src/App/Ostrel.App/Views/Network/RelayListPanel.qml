import QtQuick

// The network page's relay list: the relay rows one under the other, 14
// apart.
//     RelayListPanel { width: parent.width; model: network.Relays; delegate: RelayRow { ... } }
Column {
    id: panel
    property alias model: rows.model
    property alias delegate: rows.delegate

    objectName: "RelayListPanel"
    spacing: 14

    Repeater {
        id: rows
    }
}
