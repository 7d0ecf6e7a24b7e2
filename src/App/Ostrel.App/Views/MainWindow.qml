import QtQuick
import Ostrel.App.Views
import Ostrel.App.Themes

// The console's window: the notice bar over the page of the window model.
MainWindowBase {
    id: root
    title: "Tavrin"
    width: 1200
    height: 760
    minimumWidth: 980
    minimumHeight: 600
    color: Palettes.current.PageBrush

    readonly property var model: DataContext
    readonly property QtObject page: model ? model.CurrentPage : null

    InfoBar {
        id: noticeBar
        objectName: "NoticeBar"
        severity: "notice"
        text: root.model ? (root.model.Notice ?? "") : ""
        visible: root.model ? root.model.HasNotice : false
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: visible ? implicitHeight : 0
        // the name the notice's text is found by
        Component.onCompleted: message.objectName = "NoticeText"
    }

    // The page host: one view for the current page, through the templates.
    Loader {
        id: pageHost
        objectName: "PageHost"
        anchors { left: parent.left; right: parent.right; top: noticeBar.bottom; bottom: parent.bottom }
        function show() {
            const page = root.page
            const view = root.ViewFor(page)
            if (view.toString() === "")
                source = ""
            else
                setSource(view, { page: page })
        }
        Component.onCompleted: show()
        Connections {
            target: root
            function onPageChanged() { pageHost.show() }
        }
    }
}
