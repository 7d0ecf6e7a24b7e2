/*
 * Loads and saves the console's option sets, each as a JSON object in a file of its own.
 * OptionStore does the file work common to them, while Traits supplies the file name, the members
 * and the trace text of one option type. Load answers any unreadable file with the type's
 * defaults, and Save traces a storage failure instead of passing it on, so a damaged or locked
 * settings file does not stop the console.
 */
#include "OptionStores.h"

#include "client/Stores/UserDataFolder.h"
#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "common/Trace.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace Ostrel::Client {

namespace {

using Contracts::Json::json;
using Contracts::Json::JsonWriter;
namespace Json = Contracts::Json;

// The order must follow the enum values, since ToString uses the value as an index and ReadEnum
// turns an index back into a value. Renaming an entry makes files that hold the old name
// unreadable.
constexpr std::array<const char*, 5> FamilyNames{ "Classic", "Tavrin", "Signal", "Workshop", "Contrast" };
constexpr std::array<const char*, 3> BrightnessNames{ "System", "Light", "Dark" };

// Each reader leaves the default in place for a missing member and fails on a
// member it cannot take, which makes the whole file count as unreadable.

bool ReadText(const json& object, std::string_view name, QString& out)
{
    const json* value = Json::MemberIgnoreCase(object, name);
    if (!value)
        return true;
    // An explicit null overwrites the default with a null string, whereas a missing member leaves
    // the default alone.
    if (value->is_null()) {
        out = QString();
        return true;
    }
    if (!value->is_string())
        return false;
    out = Json::ToQString(value->get_ref<const std::string&>());
    // An empty text in the file must not come back as null: the option types treat null and empty
    // as different choices.
    if (out.isNull())
        out = QStringLiteral("");
    return true;
}

bool ReadFlag(const json& object, std::string_view name, bool& out)
{
    const json* value = Json::MemberIgnoreCase(object, name);
    if (!value)
        return true;
    auto flag = Json::ReadBool(value);
    if (!flag)
        return false;
    out = *flag;
    return true;
}

// A member name ignoring case, an integer, or an integer in quotes; a value
// outside the enum fails.
template <class E>
bool ReadEnum(const json& object, std::string_view name, std::span<const char* const> names, E& out)
{
    const json* value = Json::MemberIgnoreCase(object, name);
    if (!value)
        return true;
    std::optional<int64_t> number;
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        // Names are tried before numbers. For the brightness, "dark", 2 and "2" all give Dark.
        for (size_t i = 0; i < names.size(); ++i) {
            if (Json::EqualsIgnoreAsciiCase(text, names[i])) {
                out = static_cast<E>(i);
                return true;
            }
        }
        number = Json::ReadInt64(value);
    } else {
        number = Json::AsInt64(value);
    }
    // The count of names is the upper limit: with the three brightness names, 0 to 2 pass while -1
    // and 3 fail. Without this test the cast below could produce a value the enum does not have.
    if (!number || *number < 0 || *number >= static_cast<int64_t>(names.size()))
        return false;
    out = static_cast<E>(*number);
    return true;
}

// Declared without a body, so an option type that lacks its own specialisation fails to compile.
template <class Options>
struct Traits;

template <>
struct Traits<AppearanceOptions> {
    static constexpr auto FileName = "appearance.json";
    static QString TracePrefix() { return QStringLiteral("Apparence de la console non enregistrée : "); }

    static std::optional<AppearanceOptions> Read(const json& object)
    {
        // Starts from the defaults, which is what a member missing from the file keeps.
        AppearanceOptions options;
        if (!ReadEnum(object, "family", FamilyNames, options.Family)
            || !ReadEnum(object, "brightness", BrightnessNames, options.Brightness))
            return std::nullopt;
        return options;
    }

    static void Write(JsonWriter& w, const AppearanceOptions& options)
    {
        // Writes names rather than numbers; they are the same names ReadEnum looks up.
        w.StartObject()
            .String(u"family", QString::fromLatin1(ToString(options.Family)))
            .String(u"brightness", QString::fromLatin1(ToString(options.Brightness)))
            .EndObject();
    }
};

template <>
struct Traits<AudioOptions> {
    static constexpr auto FileName = "audio.json";
    static QString TracePrefix() { return QStringLiteral("Choix du son non enregistré : "); }

    static std::optional<AudioOptions> Read(const json& object)
    {
        AudioOptions options;
        if (!ReadText(object, "outputId", options.OutputId) || !ReadText(object, "outputName", options.OutputName)
            || !ReadText(object, "inputId", options.InputId) || !ReadText(object, "inputName", options.InputName)
            || !ReadFlag(object, "microphoneAtStart", options.MicrophoneAtStart)
            || !ReadFlag(object, "clientSoundAtStart", options.ClientSoundAtStart))
            return std::nullopt;
        return options;
    }

    static void Write(JsonWriter& w, const AudioOptions& options)
    {
        w.StartObject();
        // StringOrNull writes a null id as JSON null, which ReadText turns back into a null
        // string. The system's default device thus survives a save and a load.
        w.Name(u"outputId").StringOrNull(options.OutputId);
        w.Name(u"outputName").StringOrNull(options.OutputName);
        w.Name(u"inputId").StringOrNull(options.InputId);
        w.Name(u"inputName").StringOrNull(options.InputName);
        w.Bool(u"microphoneAtStart", options.MicrophoneAtStart);
        w.Bool(u"clientSoundAtStart", options.ClientSoundAtStart);
        w.EndObject();
    }
};

template <>
struct Traits<CameraOptions> {
    static constexpr auto FileName = "camera.json";
    static QString TracePrefix() { return QStringLiteral("Choix de la caméra non enregistré : "); }

    static std::optional<CameraOptions> Read(const json& object)
    {
        CameraOptions options;
        if (!ReadText(object, "id", options.Id) || !ReadText(object, "name", options.Name))
            return std::nullopt;
        return options;
    }

    static void Write(JsonWriter& w, const CameraOptions& options)
    {
        w.StartObject();
        w.Name(u"id").StringOrNull(options.Id);
        w.Name(u"name").StringOrNull(options.Name);
        w.EndObject();
    }
};

template <>
struct Traits<ScreenOptions> {
    static constexpr auto FileName = "screen.json";
    static QString TracePrefix() { return QStringLiteral("Choix de l'écran des clients non enregistré : "); }

    static std::optional<ScreenOptions> Read(const json& object)
    {
        ScreenOptions options;
        if (!ReadFlag(object, "windowPerSupport", options.WindowPerSupport))
            return std::nullopt;
        return options;
    }

    static void Write(JsonWriter& w, const ScreenOptions& options)
    {
        w.StartObject().Bool(u"windowPerSupport", options.WindowPerSupport).EndObject();
    }
};

// An empty path is a caller's mistake and throws, unlike a missing or damaged file, which only
// leads to the defaults.
void RequirePath(const QString& path)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("The path is empty."));
}

} // namespace

const char* ToString(ThemeFamily value)
{
    // A negative value turns into a very large size_t, so the single comparison covers both ends
    // of the range.
    auto index = static_cast<size_t>(value);
    return index < FamilyNames.size() ? FamilyNames[index] : "";
}

const char* ToString(ThemeBrightness value)
{
    auto index = static_cast<size_t>(value);
    return index < BrightnessNames.size() ? BrightnessNames[index] : "";
}

template <class Options>
QString OptionStore<Options>::DefaultFilePath()
{
    return QDir(UserDataFolder()).filePath(QString::fromLatin1(Traits<Options>::FileName));
}

template <class Options>
Options OptionStore<Options>::Load() const
{
    RequirePath(m_path);
    QFile file(m_path);
    // Also the normal course before anything has been saved.
    if (!file.open(QIODevice::ReadOnly))
        return Options::Default;
    const QByteArray bytes = file.readAll();
    // readAll can return part of the content when reading fails, so the bytes count only after
    // this check.
    if (file.error() != QFileDevice::NoError)
        return Options::Default;
    auto document = Json::Parse(bytes);
    if (!document || !document->is_object())
        return Options::Default;
    // One bad member discards the whole set: if microphoneAtStart cannot be read, the chosen
    // devices fall back to their defaults too.
    return Traits<Options>::Read(*document).value_or(Options::Default);
}

template <class Options>
void OptionStore<Options>::Save(const Options& options) const
{
    RequirePath(m_path);
    JsonWriter writer;
    Traits<Options>::Write(writer, options);
    try {
        // The whole text is built before the file is touched, and only a StorageError is caught;
        // other exceptions reach the caller.
        AtomicFile::SaveViaTmp(QFileInfo(m_path).absoluteFilePath(), writer.Bytes());
    } catch (const StorageError& error) {
        Trace(Traits<Options>::TracePrefix(), error);
    }
}

// The template's bodies exist only in this source file, so each option type must be instantiated
// here. A new one needs a Traits specialisation and a line here, or its users will not link.
template class OptionStore<AppearanceOptions>;
template class OptionStore<AudioOptions>;
template class OptionStore<CameraOptions>;
template class OptionStore<ScreenOptions>;

} // namespace Ostrel::Client
