/*
 * Loads a computer's details through a supplied loader and turns them into a heading, a subtitle
 * and a list of sections for the markup to draw. The first show starts the load; LoadAsync awaits
 * the answer, Show stores it and rebuilds the sheet, and SetStatus reports progress or failure
 * beside it. The stored details also feed Copy, so what is copied is the last successful load. The
 * load can outlive the window, which is why it checks a shared flag after the await.
 */
#include "ComputerInfoWindow.h"

#include "App/Ostrel.App.Core/Realtime/ComputerInfoText.h"
#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/WindowPlacement.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "localization/DateTimeFormat.h"
#include "localization/TextCatalog.h"
#include "localization/Texts/ViewerTexts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimeZone>

#include <new>

namespace Ostrel::App::Views {

using Contracts::App::ComputerInfoDto;
using Core::Realtime::ComputerInfoText;

namespace {

QString Text(const char* key)
{
    return Localization::TextCatalog::Get(QStringLiteral("ComputerInfoTexts.") + QLatin1String(key));
}

// A pattern that cannot be filled in is shown as it stands, so a faulty translation costs the
// values but not the text.
QString Format(const QString& format, const QStringList& args)
{
    return Localization::CompositeFormat(format, args).value_or(format);
}

// Collects one section's entries; rows whose value is blank are left out.
class Section {
public:
    explicit Section(const QString& title) : m_title(title) { }

    // Returns the section itself, so that calls can be chained, even on a temporary: it lives
    // until the end of the whole expression, by which time Done has copied its content out.
    Section& Row(const QString& label, const QString& value)
    {
        if (!value.trimmed().isEmpty())
            m_entries.append(QVariantMap { { QStringLiteral("kind"), QStringLiteral("row") },
                { QStringLiteral("label"), label }, { QStringLiteral("value"), value } });
        return *this;
    }

    // The limit itself already counts as danger, since the comparison is >=. Unlike a row, a gauge
    // is always added.
    Section& Gauge(double percent)
    {
        m_entries.append(QVariantMap { { QStringLiteral("kind"), QStringLiteral("gauge") },
            { QStringLiteral("percent"), percent },
            { QStringLiteral("danger"), percent >= ComputerInfoWindow::DangerPercent } });
        return *this;
    }

    Section& Note(const QString& text, bool problem)
    {
        m_entries.append(QVariantMap { { QStringLiteral("kind"), QStringLiteral("note") },
            { QStringLiteral("text"), text }, { QStringLiteral("problem"), problem } });
        return *this;
    }

    // One map per section, wrapped in a QVariant so that << appends it to the sheet as a single
    // item. The "kind" of each entry tells which other keys it has: label and value, percent and
    // danger, or text and problem.
    QVariant Done() const
    {
        return QVariantMap { { QStringLiteral("title"), m_title }, { QStringLiteral("entries"), m_entries } };
    }

private:
    QString m_title;
    QVariantList m_entries;
};

// Replaces null only. A null domain shows the "NoDomain" text, while an empty but non-null one
// passes through and Row then drops the line.
QString Or(const QString& value, const QString& otherwise)
{
    return value.isNull() ? otherwise : value;
}

// Builds one multi-line value: the description, then the addresses joined with commas, then the
// gateway and the MAC address if they are not null. Two addresses A and B share the second line as
// "A, B".
QString AdapterText(const Contracts::App::NetworkAdapterDto& adapter)
{
    QStringList lines { adapter.Description };
    lines << (adapter.Addresses ? adapter.Addresses->join(QStringLiteral(", ")) : QString());
    if (!adapter.Gateway.isNull())
        lines << Format(Text("Gateway"), { adapter.Gateway });
    if (!adapter.MacAddress.isNull())
        lines << QStringLiteral("MAC ") + adapter.MacAddress;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QUrl ComputerInfoWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Support/ComputerInfoWindow.qml"));
}

std::unique_ptr<ComputerInfoWindow> ComputerInfoWindow::Create(QQmlEngine& engine, QWindow* owner, Loader loader)
{
    QQmlComponent component(&engine, FileUrl());
    std::unique_ptr<QObject> made(component.create(engine.rootContext()));
    auto* window = qobject_cast<ComputerInfoWindow*>(made.get());
    // Covers a failed load and a root object of another type; in the second case `made` deletes
    // the object on return.
    if (!window) {
        qWarning("ComputerInfoWindow: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    made.release();
    // From here C++ alone owns the window: the engine may not collect it, and a transient parent
    // is no owner.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    window->m_loader = std::move(loader);
    if (owner)
        window->setTransientParent(owner);
    return std::unique_ptr<ComputerInfoWindow>(window);
}

// These texts stand until the first successful load replaces them in Show.
ComputerInfoWindow::ComputerInfoWindow(QWindow* parent)
    : QQuickWindow(parent)
    , m_heading(Text("Title"))
    , m_subtitle(Text("Collecting"))
{
    setIcon(Themes::BrandIcon());
}

// Tells a load still waiting for its answer that the window's members are gone.
ComputerInfoWindow::~ComputerInfoWindow()
{
    *m_alive = false;
}

QString ComputerInfoWindow::SubtitleOf(const ComputerInfoDto& info)
{
    const auto culture = Localization::CurrentLanguage::FormattingCulture();
    // Date and time are both taken from the converted value, so they agree across midnight: 23:30
    // UTC on the 1st is shown two hours east as 01:30 on the 2nd.
    const QDateTime local = info.CollectedAt.toTimeZone(QTimeZone::systemTimeZone());
    return Format(Text(info.Elevated ? "CollectedByElevated" : "CollectedBy"),
        { Localization::ShortDate(local.date(), culture), Localization::ShortTime(local.time(), culture),
            info.AgentVersion });
}

// Depends on its argument and the current language alone and touches no window state. The six
// sections are always present and in this order; missing details shorten a section or put a note
// in it.
QVariantList ComputerInfoWindow::BuildSheet(const ComputerInfoDto& info)
{
    const auto culture = Localization::CurrentLanguage::FormattingCulture();
    QVariantList sections;
    sections << Section(Text("SectionComputer"))
                    .Row(Text("Name"), info.ComputerName)
                    .Row(Text("Domain"), Or(info.Domain, Text("NoDomain")))
                    .Row(Text("Session"), Or(info.SessionUser, Text("NoSession")))
                    .Row(Text("Manufacturer"), info.Manufacturer)
                    .Row(Text("Model"), info.Model)
                    .Done();
    sections << Section(Text("SectionSystem"))
                    .Row(QStringLiteral("Windows"), info.OperatingSystem)
                    .Row(Text("Build"), info.OperatingSystemBuild)
                    .Row(Text("Architecture"), info.Architecture)
                    .Row(Text("Uptime"), ComputerInfoText::Uptime(info.UptimeSeconds))
                    .Done();
    // Mind the argument order: the memory text takes total then available, UsedPercent takes
    // available then total, as it does with free and total for the disks.
    sections << Section(Text("SectionProcessorMemory"))
                    .Row(Text("Processor"), info.Processor)
                    .Row(Text("LogicalProcessors"), culture.FormatInteger(info.LogicalProcessors))
                    .Row(Text("Memory"),
                        Format(Text("MemoryValue"),
                            { ComputerInfoText::Bytes(info.MemoryTotalBytes),
                                ComputerInfoText::Bytes(info.MemoryAvailableBytes) }))
                    .Gauge(ComputerInfoText::UsedPercent(info.MemoryAvailableBytes, info.MemoryTotalBytes))
                    .Done();

    Section disks(Text("SectionDisks"));
    // A missing list and an empty one are treated alike here and for the networks, unlike the
    // antivirus list below.
    if (info.Disks && !info.Disks->isEmpty()) {
        for (const auto& disk : *info.Disks) {
            // The file system is joined to the space text, so a disk has one row, followed by its
            // own gauge.
            QString value = ComputerInfoText::Space(disk.FreeBytes, disk.TotalBytes);
            if (!disk.Format.isEmpty())
                value += QStringLiteral(" · ") + disk.Format;
            disks.Row(ComputerInfoText::DiskName(disk), value)
                .Gauge(ComputerInfoText::UsedPercent(disk.FreeBytes, disk.TotalBytes));
        }
    } else {
        disks.Note(Text("NoDisk"), false);
    }
    sections << disks.Done();

    Section network(Text("SectionNetwork"));
    if (info.Networks && !info.Networks->isEmpty()) {
        for (const auto& adapter : *info.Networks)
            network.Row(adapter.Name, AdapterText(adapter));
    } else {
        network.Note(Text("NoNetwork"), false);
    }
    sections << network.Done();

    Section antivirus(Text("SectionAntivirus"));
    // No list means the state is unknown, which is no problem in itself; an empty list means that
    // none was found, which is marked as one.
    if (!info.Antivirus) {
        antivirus.Note(Core::Texts::ViewerTexts::NoAntivirusUnknown(), false);
    } else if (info.Antivirus->isEmpty()) {
        antivirus.Note(Core::Texts::ViewerTexts::NoAntivirus(), true);
    } else {
        // A product is unmarked only if it is both "on" and up to date: "on" with old definitions
        // is still a problem.
        for (const auto& product : *info.Antivirus)
            antivirus.Note(ComputerInfoText::Antivirus(product),
                product.State != QLatin1String("on") || !product.UpToDate);
    }
    sections << antivirus.Done();
    return sections;
}

void ComputerInfoWindow::Refresh()
{
    FireAndForget(LoadAsync(), QStringLiteral("ComputerInfoWindow.Refresh"));
}

void ComputerInfoWindow::Copy()
{
    FireAndForget(CopyAsync(), QStringLiteral("ComputerInfoWindow.Copy"));
}

QCoro::Task<void> ComputerInfoWindow::LoadAsync()
{
    // A refresh during a running load is dropped, not queued. The flag is set before the await, so
    // a second call already finds it.
    if (!m_loader || m_loading)
        co_return;
    m_loading = true;
    emit LoadingChanged();
    SetStatus(Text("Loading"), false);
    // Copied into the coroutine before it suspends, as m_alive itself goes away with the window.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<ViewModels::ComputerInfoAnswer> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_loader();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_loading = false;
    emit LoadingChanged();
    // Details win over an error text if the answer has both. Without details the previous sheet
    // stays in place and only the status changes.
    if (answer && answer->Info) {
        Show(*answer->Info);
        SetStatus(QString(), false);
    } else {
        // An exception leaves no answer, so it ends in the same "Unavailable" text as an answer
        // with a null or empty error.
        const QString error = answer && answer->Error ? *answer->Error : QString();
        SetStatus(error.isEmpty() ? Text("Unavailable") : error, true);
    }
    // Rethrown last, so that the user sees the status before the awaiter gets the failure.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ComputerInfoWindow::CopyAsync()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Before the first successful load there is nothing to copy, and the status is left as it was.
    if (!m_info || !clipboard)
        co_return;
    try {
        clipboard->setText(ComputerInfoText::Report(*m_info));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        SetStatus(Format(Text("CopyFailed"), { QString::fromUtf8(error.what()) }), true);
        co_return;
    }
    SetStatus(Text("Copied"), false);
}

// The signal comes after all the fields are set, so a listener never reads a new heading with old
// sections.
void ComputerInfoWindow::Show(const ComputerInfoDto& info)
{
    m_info = info;
    m_heading = Format(Text("HeadingOf"), { info.ComputerName });
    m_subtitle = SubtitleOf(info);
    m_sections = BuildSheet(info);
    emit SheetChanged();
}

void ComputerInfoWindow::SetStatus(const QString& text, bool error)
{
    m_status = text;
    m_statusError = error;
    emit StatusChanged();
}

bool ComputerInfoWindow::event(QEvent* event)
{
    const bool handled = QQuickWindow::event(event);
    // Only a close that the handlers have accepted counts, hence the test after the base class;
    // Closed is emitted once in the window's life.
    if (event->type() == QEvent::Close && event->isAccepted() && !m_closed) {
        m_closed = true;
        emit Closed();
    }
    return handled;
}

void ComputerInfoWindow::showEvent(QShowEvent* event)
{
    QQuickWindow::showEvent(event);
    // Placing and loading belong to the first show. Showing the window again keeps its position
    // and its sheet; new details then need a call of Refresh.
    if (m_placed)
        return;
    m_placed = true;
    Themes::CentreOnOwner(*this);
    Refresh();
}

} // namespace Ostrel::App::Views
