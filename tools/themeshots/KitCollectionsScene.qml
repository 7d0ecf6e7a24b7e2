import QtQuick
import Ostrel.App.Themes

// The kit's collection controls: list rows, a sorted table, a split view,
// section headers and an empty state.
Rectangle {
    id: root
    width: 980
    height: 620
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    SplitView {
        objectName: "probeSplitView"
        x: 16; y: 16
        width: root.width - 32; height: 300

        Item {
            SplitView.preferredWidth: 380
            SplitView.minimumWidth: 200
            ListSectionHeader { id: teamHead; width: parent.width - 12; text: "TEAM"; count: 4 }
            ListView {
                objectName: "probeList"
                anchors.top: teamHead.bottom
                anchors.topMargin: 6
                width: parent.width - 12; height: 250
                currentIndex: 1
                interactive: false
                model: [
                    { name: "Anna Lind", role: "Administrator", presence: "online", open: 0 },
                    { name: "Björn Ek", role: "Technician", presence: "session", open: 5 },
                    { name: "Carla Diaz", role: "Technician", presence: "offline", open: 120 },
                    { name: "Dev Patel", role: "Read only", presence: "", open: 1 }
                ]
                delegate: ListRow {
                    objectName: "probeRow" + index
                    width: ListView.view.width
                    enabled: index !== 3
                    Avatar { name: modelData.name; presence: modelData.presence; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: 220
                        anchors.verticalCenter: parent.verticalCenter
                        TextBlock { text: modelData.name }
                        TextBlock { text: modelData.role; classes: ["secondary", "small"] }
                    }
                    CountBadge { count: modelData.open; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
        Item {
            SplitView.fillWidth: true
            TableView {
                objectName: "probeTable"
                x: 12
                width: parent.width - 12; height: parent.height
                sortColumn: 1
                sortOrder: Qt.DescendingOrder
                columns: [
                    { title: "Name", role: "name" },
                    { title: "Size", role: "size", width: 90, align: "right" },
                    { title: "Modified", role: "modified", width: 150 },
                    { title: "Kind", role: "kind", width: 70, sortable: false }
                ]
                currentIndex: 0
                model: [
                    { name: "report-2026.pdf", size: "2.4 MB", modified: "2026-12-14 09:12", kind: "PDF" },
                    { name: "install.log", size: "812 KB", modified: "2026-12-15 17:40", kind: "Text" },
                    { name: "screenshot with a very long file name that elides.png", size: "96 KB", modified: "2026-12-16 08:03", kind: "Image" },
                    { name: "notes.txt", size: "2 KB", modified: "2026-12-16 10:30", kind: "Text" }
                ]
            }
        }
    }

    Row {
        x: 16; y: 336; spacing: 16
        Border {
            classes: ["card"]
            width: 460; height: 260
            EmptyState {
                objectName: "probeEmptyState"
                anchors.fill: parent
                iconKind: "dossier"
                title: "No files yet"
                hint: "Drop files here or choose them to send them to the customer."
                actionText: "Choose files"
            }
        }
        FileDropArea {
            objectName: "probeDropArea"
            width: 460; height: 260
            Border {
                classes: ["card"]
                anchors.fill: parent
                EmptyState {
                    anchors.fill: parent
                    iconKind: "telechargement"
                    title: "Drop area"
                    hint: "Only local files are taken."
                }
            }
        }
    }
}
