import QtQuick
import Ostrel.App.Themes

// A wrapped paragraph of runs, some in their own weight, in the text look
// of TextBlock. Each run is a string or { text, weight }; the runs are
// outside text as much as ours, so each is escaped and none can bring
// markup of its own.
//     Paragraph { runs: ["Enter it at ", { text: address, weight: Font.DemiBold }, "."] }
TextBlock {
    id: root
    property var runs: []
    // the runs as they read, without their weights
    readonly property string plainText: runs.map(run => typeof run === "string" ? run : (run.text ?? "")).join("")

    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;").replace(/\n/g, "<br>")
    }

    textFormat: Text.RichText
    wrapMode: Text.Wrap
    text: runs.map(run => {
        if (typeof run === "string")
            return root.escaped(run)
        const body = root.escaped(run.text ?? "")
        return run.weight ? "<span style=\"font-weight:" + run.weight + "\">" + body + "</span>" : body
    }).join("")
}
