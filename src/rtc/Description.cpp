/*
 * Reads an SDP text into a Description and writes one back. Parse goes through the lines once,
 * tracking the media section it is in; ICE, fingerprint and setup values go to the description
 * itself wherever they stand, because the bundled sections share one transport. Generate does the
 * reverse, repeating those values in the sections that are not rejected and writing the candidates
 * only in the first of them. Malformed input makes Parse return nullopt, not a partly filled
 * description.
 */
#include "Description.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_set>

namespace Ostrel::Rtc {

namespace {

// The views point into text, which must outlive them. Lines may end in CRLF or a bare LF, and
// empty ones are dropped: "v=0\r\n\r\ns=-" gives "v=0" and "s=-".
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// The whole text must be one number that fits T: for a uint16_t "5000" passes, while "5000x",
// "70000" and an empty text fail. After "5000x" value has already been changed, so callers must go
// by the result.
template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}

std::optional<Description::Type> Description::ParseType(std::string_view text)
{
    if (text == "offer")
        return Type::Offer;
    if (text == "answer")
        return Type::Answer;
    return std::nullopt;
}

std::optional<Description> Description::Parse(std::string_view sdp, Type type)
{
    Description description;
    description.type = type;
    bool sawVersion = false;
    // Points into description.media, whose push_back may move the elements, so it is set anew
    // after each one. Null means the lines still belong to the session.
    Media* current = nullptr;
    std::unordered_set<std::string_view> candidates; // views into sdp

    for (std::string_view line : Lines(sdp)) {
        if (line.size() < 2 || line[1] != '=')
            return std::nullopt;
        const char kind = line[0];
        const std::string_view value = line.substr(2);
        if (kind == 'v') {
            if (value != "0")
                return std::nullopt;
            sawVersion = true;
            continue;
        }
        if (kind == 'm') {
            // m=<media> <port> <proto> <fmt...>
            const size_t a = value.find(' ');
            // With no first space b becomes npos too, so one check covers both. For "application 9
            // UDP/DTLS/SCTP webrtc-datachannel" a is 11, b is 13 and c is 27.
            const size_t b = a == std::string_view::npos ? a : value.find(' ', a + 1);
            if (b == std::string_view::npos)
                return std::nullopt;
            Media media;
            media.kind = std::string(value.substr(0, a));
            const std::string_view port = value.substr(a + 1, b - a - 1);
            const size_t c = value.find(' ', b + 1);
            // Without formats the count is npos and the protocol takes the rest of the line.
            media.protocol = std::string(value.substr(b + 1, c == std::string_view::npos ? c : c - b - 1));
            media.formats = c == std::string_view::npos ? std::string() : std::string(value.substr(c + 1));
            media.rejected = port == "0";
            description.media.push_back(std::move(media));
            current = &description.media.back();
            continue;
        }
        if (kind != 'a')
            continue;

        const size_t colon = value.find(':');
        const std::string_view name = value.substr(0, colon);
        // A flag such as "end-of-candidates" has no colon: name is then the whole value and
        // argument stays empty.
        const std::string_view argument = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
        if (name == "ice-ufrag") {
            // The first value that isn't empty wins; bundled sections usually repeat the same one.
            if (description.iceUfrag.empty())
                description.iceUfrag = std::string(argument);
        } else if (name == "ice-pwd") {
            if (description.icePassword.empty())
                description.icePassword = std::string(argument);
        } else if (name == "fingerprint") {
            const size_t space = argument.find(' ');
            if (space == std::string_view::npos)
                return std::nullopt;
            if (description.fingerprint.empty()) {
                // DtlsTransport compares fingerprints as plain strings, so differences of case are
                // settled here.
                description.fingerprintAlgorithm = Lower(argument.substr(0, space));
                description.fingerprint = Upper(argument.substr(space + 1));
            }
        } else if (name == "setup") {
            if (description.setup.empty())
                description.setup = std::string(argument);
        } else if (name == "candidate") {
            // Repeats of a candidate in other sections are skipped before the limit is checked, so
            // they don't use it up. The 256th distinct one is accepted, the 257th refuses the
            // description.
            if (!candidates.insert(value).second)
                continue;
            if (candidates.size() > MaxCandidates)
                return std::nullopt;
            // The stored value keeps its "candidate:" prefix, so Generate only has to put "a="
            // before it.
            description.candidates.emplace_back(value);
        } else if (name == "end-of-candidates") {
            description.endOfCandidates = true;
        } else if (current && name == "mid") {
            current->mid = std::string(argument);
        } else if (current && name == "sctp-port") {
            if (!ParseNumber(argument, description.sctpPort))
                return std::nullopt;
        } else if (current && name == "max-message-size") {
            if (!ParseNumber(argument, description.maxMessageSize))
                return std::nullopt;
        } else if (current) {
            // Session attributes that no branch above takes, such as "group", are dropped, since
            // there is no section to hold them.
            current->attributes.emplace_back(value);
        }
    }

    if (!sawVersion || description.media.empty() || description.iceUfrag.empty() || description.icePassword.empty())
        return std::nullopt;
    return description;
}

// The result points into media and lasts only until that vector changes or the description goes
// away.
const Description::Media* Description::Application() const
{
    for (const Media& media : this->media)
        if (media.kind == "application" && !media.rejected)
            return &media;
    return nullptr;
}

std::string Description::Generate(uint64_t sessionId) const
{
    std::string sdp;
    sdp += "v=0\r\n";
    sdp += "o=- " + std::to_string(sessionId) + " 2 IN IP4 127.0.0.1\r\n";
    sdp += "s=-\r\n";
    sdp += "t=0 0\r\n";
    // Each mid brings its own leading space: "0" and "1" give "a=group:BUNDLE 0 1". If every
    // section is rejected the line is left out.
    std::string bundle;
    for (const Media& media : this->media)
        if (!media.rejected)
            bundle += " " + media.mid;
    if (!bundle.empty())
        sdp += "a=group:BUNDLE" + bundle + "\r\n";

    bool first = true;
    for (const Media& media : this->media) {
        // Port 9 is a placeholder, as the real addresses travel as candidates. Port 0 is what
        // Parse reads back as rejected.
        sdp += "m=" + media.kind + (media.rejected ? " 0 " : " 9 ") + media.protocol;
        if (!media.formats.empty())
            sdp += " " + media.formats;
        sdp += "\r\n";
        sdp += "c=IN IP4 0.0.0.0\r\n";
        sdp += "a=mid:" + media.mid + "\r\n";
        // Leaving before first is cleared lets the candidates move on to the next section that is
        // in use.
        if (media.rejected) {
            sdp += "a=inactive\r\n";
            continue;
        }
        sdp += "a=ice-ufrag:" + iceUfrag + "\r\n";
        sdp += "a=ice-pwd:" + icePassword + "\r\n";
        if (!fingerprint.empty())
            sdp += "a=fingerprint:" + fingerprintAlgorithm + " " + fingerprint + "\r\n";
        sdp += "a=setup:" + setup + "\r\n";
        if (media.kind == "application") {
            sdp += "a=sctp-port:" + std::to_string(sctpPort) + "\r\n";
            sdp += "a=max-message-size:" + std::to_string(maxMessageSize) + "\r\n";
        }
        // Parse keeps the attributes written above out of this list, so a parsed description
        // doesn't get them twice.
        for (const std::string& attribute : media.attributes)
            sdp += "a=" + attribute + "\r\n";
        if (first) {
            for (const std::string& candidate : candidates)
                sdp += "a=" + candidate + "\r\n";
            if (endOfCandidates)
                sdp += "a=end-of-candidates\r\n";
            first = false;
        }
    }
    return sdp;
}

}
