/*
 * Composes the "show" message from a list of screen indices and parses the "layout" message into
 * an ordered screen list plus capability values. TryParseLayout first puts its outputs into their
 * refused state, gathers the screens in a local through ReadScreen, and assigns the outputs only
 * after the whole list has passed. One bad or repeated screen refuses the layout, whereas a
 * missing or odd capability value just falls back to its default.
 */
#include "ScreenLayoutProtocol.h"

#include "contracts/Screen/ChannelEnvelope.h"

#include <algorithm>

namespace Ostrel::Contracts::Screen {

namespace {

bool ReadScreen(const Json::json& item, ScreenInfo& screen)
{
    if (!item.is_object())
        return false;
    auto i = Json::AsInt32(Json::Member(item, "i"));
    auto x = Json::AsInt32(Json::Member(item, "x"));
    auto y = Json::AsInt32(Json::Member(item, "y"));
    auto w = Json::AsInt32(Json::Member(item, "w"));
    auto h = Json::AsInt32(Json::Member(item, "h"));
    auto p = Json::AsInt32(Json::Member(item, "p"));
    // All six members are required, "p" included. Positions get no range check below, so a screen
    // left of or above the origin keeps its negative X or Y.
    if (!i || !x || !y || !w || !h || !p)
        return false;
    if (*i < 0 || *i >= ScreenLayoutProtocol::MaxScreens)
        return false;
    if (*w < 1 || *w > ScreenLayoutProtocol::MaxSide || *h < 1 || *h > ScreenLayoutProtocol::MaxSide)
        return false;
    screen = ScreenInfo { *i, *x, *y, *w, *h, *p != 0 };
    return true;
}

} // namespace

QString ScreenLayoutProtocol::FormatShow(const QList<int32_t>& indices)
{
    QList<int32_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    // std::unique drops only equal neighbours, so the sort has to come first: 2, 0, 2 becomes 0, 2
    // and is written as "screens":[0,2].
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QString text = QStringLiteral("{\"v\":1,\"t\":\"show\",\"screens\":[");
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        if (k > 0)
            text += u',';
        text += QString::number(sorted[k]);
    }
    text += QStringLiteral("]}");
    return text;
}

bool ScreenLayoutProtocol::TryParseLayout(QByteArrayView bytes, QList<ScreenInfo>& screens, bool& guide,
                                          bool& clipboardFiles, bool& clipboardImages, bool& plainBackground,
                                          bool& resolution, int32_t& annotations)
{
    screens.clear();
    guide = clipboardFiles = plainBackground = resolution = false;
    clipboardImages = true;
    annotations = 0;

    Json::json document;
    if (!ChannelEnvelope::TryRead(bytes, "layout", document))
        return false;
    const Json::json* list = Json::Member(document, "screens");
    if (!list || !list->is_array() || list->empty() || list->size() > static_cast<size_t>(MaxScreens))
        return false;

    QList<ScreenInfo> read;
    for (const Json::json& item : *list) {
        ScreenInfo screen;
        if (!ReadScreen(item, screen))
            return false;
        // Indices must differ but may have gaps: 0 and 2 alone pass, so a place in the list is not
        // the same as an Index.
        for (const ScreenInfo& earlier : read)
            if (earlier.Index == screen.Index)
                return false;
        read.append(screen);
    }
    std::sort(read.begin(), read.end(), [](const ScreenInfo& a, const ScreenInfo& b) { return a.Index < b.Index; });

    auto flag = [&](const char* name) { return Json::AsInt32(Json::Member(document, name)); };
    screens = std::move(read);
    guide = flag("guide") == 1;
    clipboardFiles = flag("clipfiles") == 1;
    auto images = flag("clipimages");
    // Unlike the other flags, an absent "clipimages" counts as on; only an explicit 0 turns it
    // off.
    clipboardImages = !images || *images != 0;
    plainBackground = flag("plain") == 1;
    resolution = flag("res") == 1;
    auto annot = flag("annot");
    // Only 1 and 2 are kept; 3 or an absent value gives 0.
    annotations = (annot == 1 || annot == 2) ? *annot : 0;
    return true;
}

// The first screen's id carries no digit: 0 gives "video", 1 gives "video1".
QString ScreenLayoutProtocol::TrackMid(int32_t index)
{
    return index == 0 ? QStringLiteral("video") : QStringLiteral("video") + QString::number(index);
}

} // namespace Ostrel::Contracts::Screen
