import QtQuick

// The device tab strip: the tabs side by side, going on on the next line
// where they do not fit.
//     DeviceTabPanel { width: parent.width; model: devices.Tabs; delegate: DeviceTab { ... } }
Flow {
    id: panel
    property alias model: tabs.model
    property alias delegate: tabs.delegate

    objectName: "DeviceTabPanel"
    flow: Flow.LeftToRight

    Repeater {
        id: tabs
    }
}
