/*
 * Joins the pictures of several screens into one image and builds the name of its file. Compose
 * checks the buffers before it copies anything, finds the rectangle around all screens, fills it
 * with opaque black and copies each screen in by rows, at its distance from the rectangle's top
 * left corner. FileName filters the computer's name and puts it with a time stamp into a localized
 * pattern.
 */
#include "App/Ostrel.App.Core/Viewer/ScreenCapture.h"

#include "common/Errors.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/ViewerTexts.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Ostrel::App::Core::Realtime {

namespace {

[[noreturn]] void Refuse(const QString& message)
{
    throw ArgumentError(QStringLiteral("screens"), message);
}

int64_t ByteCount(int64_t width, int64_t height)
{
    return width * height * 4;
}

void CheckPicture(const CapturedScreen& screen)
{
    // Compose reads Height rows of Width * 4 bytes, so the buffer must hold at least that many; a
    // longer one passes.
    if (screen.Width < 0 || screen.Height < 0 || screen.Bgra.size() < ByteCount(screen.Width, screen.Height))
        Refuse(QStringLiteral("Image d'écran incomplète."));
}

// Windows refuses these in file names, besides the control characters.
bool IsRefusedInFileName(char32_t c)
{
    switch (c) {
    case U'<':
    case U'>':
    case U':':
    case U'"':
    case U'/':
    case U'\\':
    case U'|':
    case U'?':
    case U'*':
        return true;
    default:
        return QChar::category(c) == QChar::Other_Control;
    }
}

QString Stamp(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Hyphens stand in the time because a colon is refused in file names: 9:05:03 becomes
    // 09-05-03. Fixed widths make the names sort by time.
    return QString::asprintf("%04d-%02d-%02d %02d-%02d-%02d", date.year(), date.month(), date.day(), clock.hour(),
        clock.minute(), clock.second());
}

} // namespace

CapturedScreen ScreenCapture::Compose(const QList<CapturedScreen>& screens)
{
    if (screens.isEmpty())
        Refuse(QStringLiteral("Aucun écran à capturer."));
    for (const CapturedScreen& screen : screens)
        CheckPicture(screen);

    // With one screen there is nothing to join: the copy shares the pixel data, as QByteArray
    // does, and only the position is reset.
    if (screens.size() == 1) {
        CapturedScreen only = screens.first();
        only.X = 0;
        only.Y = 0;
        return only;
    }

    // These start values let the first screen set all four edges. Two screens 1920 wide at X -1920
    // and 0 give left -1920, right 1920 and a width of 3840.
    int64_t left = std::numeric_limits<int64_t>::max();
    int64_t top = std::numeric_limits<int64_t>::max();
    int64_t right = std::numeric_limits<int64_t>::min();
    int64_t bottom = std::numeric_limits<int64_t>::min();
    for (const CapturedScreen& screen : screens) {
        left = std::min<int64_t>(left, screen.X);
        top = std::min<int64_t>(top, screen.Y);
        // Widened before the addition, since X + Width can exceed 32 bits.
        right = std::max<int64_t>(right, int64_t(screen.X) + screen.Width);
        bottom = std::max<int64_t>(bottom, int64_t(screen.Y) + screen.Height);
    }
    const int64_t width = right - left;
    const int64_t height = bottom - top;
    // Width and height are each below 2^33, so the product cannot overflow.
    if (ByteCount(width, height) > std::numeric_limits<int32_t>::max())
        Refuse(QStringLiteral("Capture trop grande."));

    CapturedScreen result;
    result.Width = int32_t(width);
    result.Height = int32_t(height);
    // Left uninitialized because the loop below writes all four bytes of each pixel.
    result.Bgra = QByteArray(qsizetype(ByteCount(width, height)), Qt::Uninitialized);
    char* pixels = result.Bgra.data();
    for (int64_t i = 0; i < width * height; ++i) {
        pixels[i * 4] = 0;
        pixels[i * 4 + 1] = 0;
        pixels[i * 4 + 2] = 0;
        pixels[i * 4 + 3] = char(0xFF);
    }

    const int64_t targetStride = width * 4;
    for (const CapturedScreen& screen : screens) {
        const int64_t rowBytes = int64_t(screen.Width) * 4;
        // A screen without width has no bytes to copy, though its position has already counted for
        // the rectangle.
        if (rowBytes == 0)
            continue;
        const char* source = screen.Bgra.constData();
        // Relative to the left edge, so it is not negative: with left at -1920, a screen at X 0
        // starts in column 1920, byte 7680 of a row.
        const int64_t column = screen.X - left;
        for (int64_t row = 0; row < screen.Height; ++row) {
            const int64_t targetRow = screen.Y + row - top;
            // Source rows follow each other without padding, while target rows are as long as the
            // whole image. The source's alpha replaces the opaque one.
            std::memcpy(pixels + targetRow * targetStride + column * 4, source + row * rowBytes, size_t(rowBytes));
        }
    }
    return result;
}

QString ScreenCapture::FileName(const QString& computerName, const QDateTime& localTime)
{
    QString name;
    // Goes by code points, so that a character above FFFF is tested and kept whole instead of as
    // two surrogates.
    for (char32_t c : computerName.toUcs4()) {
        if (!IsRefusedInFileName(c))
            name += QString::fromUcs4(&c, 1);
    }
    // Trimmed after the filter, which can leave spaces at the ends: "PC 1 ?" becomes "PC 1". A
    // name made only of refused characters ends up empty and takes the pattern without a computer.
    name = name.trimmed();

    const QString stamp = Stamp(localTime);
    const QString text = name.isEmpty()
        ? Localization::CompositeFormat(Texts::ViewerTexts::CaptureFileNameNoComputer(), { stamp }).value_or(stamp)
        : Localization::CompositeFormat(Texts::ViewerTexts::CaptureFileName(), { name, stamp })
              .value_or(name + u' ' + stamp);
    return text + QStringLiteral(".png");
}

} // namespace Ostrel::App::Core::Realtime
