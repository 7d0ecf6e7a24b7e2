import QtQuick
import Ostrel.App.Themes

// The box of a Border whose corners differ (a bar hanging from an edge,
// rounded at its free corners only): the border's colour filled out to the
// edges, the background inside it, both with their own corner radii.
//     CornerBox { anchors.fill: parent; corners: { "topLeft": 0, "topRight": 0, "bottomRight": 12, "bottomLeft": 12 } }
Canvas {
    id: box
    property color fill: "transparent"
    property color line: "transparent"
    property var thickness: ({ left: 0, top: 0, right: 0, bottom: 0 })
    property var corners: ({ topLeft: 0, topRight: 0, bottomRight: 0, bottomLeft: 0 })

    function outline(ctx, x, y, w, h, tl, tr, br, bl) {
        const limit = Math.max(0, Math.min(w, h) / 2)
        tl = Math.min(Math.max(0, tl), limit); tr = Math.min(Math.max(0, tr), limit)
        br = Math.min(Math.max(0, br), limit); bl = Math.min(Math.max(0, bl), limit)
        ctx.beginPath()
        ctx.moveTo(x + tl, y)
        ctx.lineTo(x + w - tr, y)
        ctx.arcTo(x + w, y, x + w, y + tr, tr)
        ctx.lineTo(x + w, y + h - br)
        ctx.arcTo(x + w, y + h, x + w - br, y + h, br)
        ctx.lineTo(x + bl, y + h)
        ctx.arcTo(x, y + h, x, y + h - bl, bl)
        ctx.lineTo(x, y + tl)
        ctx.arcTo(x, y, x + tl, y, tl)
        ctx.closePath()
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const t = thickness, c = corners
        if (line.a > 0 && (t.left > 0 || t.top > 0 || t.right > 0 || t.bottom > 0)) {
            ctx.fillStyle = line
            outline(ctx, 0, 0, width, height, c.topLeft, c.topRight, c.bottomRight, c.bottomLeft)
            ctx.fill()
        }
        ctx.fillStyle = fill
        const inner = (r, a, b) => Math.max(0, r - Math.max(a, b))
        outline(ctx, t.left, t.top, width - t.left - t.right, height - t.top - t.bottom,
                inner(c.topLeft, t.left, t.top), inner(c.topRight, t.right, t.top),
                inner(c.bottomRight, t.right, t.bottom), inner(c.bottomLeft, t.left, t.bottom))
        ctx.fill()
    }
    onFillChanged: requestPaint()
    onLineChanged: requestPaint()
    onThicknessChanged: requestPaint()
    onCornersChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
}
