#pragma once

#include "contracts/Json/JsonRead.h"
#include "contracts/Texts/CodedText.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace Ostrel::Contracts::Screen {

struct ScreenSize {
    int32_t Width = 0;
    int32_t Height = 0;

    // "1920 × 1080"
    QString ToString() const;

    bool operator==(const ScreenSize&) const = default;
};

// What one screen offers.
struct ScreenResolutions {
    int32_t Screen = 0;
    ScreenSize Current;
    std::optional<ScreenSize> Original;
    QList<ScreenSize> Modes;

    // The mode lists compare by identity.
    bool operator==(const ScreenResolutions& other) const
    {
        return Screen == other.Screen && Current == other.Current && Original == other.Original
            && Modes.isSharedWith(other.Modes);
    }
};

// The outcome of one request: a new size, or why it failed.
struct ResolutionResult {
    int32_t Screen = 0;
    std::optional<ScreenSize> Current;
    std::optional<Texts::CodedText> Error;

    bool operator==(const ResolutionResult&) const = default;
};

class ResolutionProtocol {
public:
    static constexpr int MaxModes = 64;

    // Without a size: back to the original resolution.
    static QString FormatRequest(int32_t screen, const std::optional<ScreenSize>& size);
    static bool TryParseResolutions(QByteArrayView bytes, ScreenResolutions& resolutions);
    static bool TryParseResult(QByteArrayView bytes, ResolutionResult& result);

    // "s", an integer 0 to 3.
    static bool TryGetScreen(const Json::json& object, int32_t& screen);
    // An integer 1 to 16384.
    static bool TryGetSide(const Json::json* value, int32_t& side);
    static bool TryGetSize(const Json::json& object, std::string_view width, std::string_view height, ScreenSize& size);
    // The envelope reader behind a byte search: messages without "resolution
    // are refused unparsed.
    static bool TryRead(QByteArrayView bytes, std::string_view kind, Json::json& document);
};

} // namespace Ostrel::Contracts::Screen
