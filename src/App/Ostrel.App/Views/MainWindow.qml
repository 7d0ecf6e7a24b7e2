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

    Border {
        id: noticeBar
        objectName: "NoticeBar"
        classes: ["notice"]
        visible: root.model ? root.model.HasNotice : false
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: visible ? implicitHeight : 0

        Row {
            width: parent.width
            spacing: 10
            LineIcon {
                id: noticeIcon
                kind: "alerte"
                size: 18
                width: 18
                height: 18
                foreground: noticeBar.foreground
                y: Math.max(1, (noticeText.height - height) / 2 + 1)
            }
            TextEdit {
                id: noticeText
                objectName: "NoticeText"
                width: parent.width - noticeIcon.width - parent.spacing
                text: root.model ? root.model.Notice : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: noticeBar.foreground
                selectionColor: noticeBar.palette.PrimaryBrush
                font.family: noticeBar.palette.UiFont
                font.pixelSize: noticeBar.palette.FontSize13
                font.weight: Font.Medium
            }
        }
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
