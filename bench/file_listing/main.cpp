// A folder of 10,000 entries (9,900 files, 100 folders) listed into a file
// commander pane until its list has drawn its first rows, offscreen: from this
// computer's side, and from the test agent's file side over a real engine
// paired in memory (the listing comes in pages), beside a bare
// std::filesystem::directory_iterator reading the same entries (name, kind,
// size, time). Rounds alternate the order; prints each round, the medians
// and the ratios to the iteration.
//
//   bench_file_listing [rounds=7] [folder=temporary folder]
#include "App/Ostrel.App.Core/Files/ClientFileSide.h"
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"
#include "App/Ostrel.App/Texts/TextDomains.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/ViewModels/Files/FilePaneViewModel.h"
#include "App/Ostrel.App/Views/Files/FilePaneView.h"
#include "qml/TrExtension.h"
#include "transport/Files/FileTransferEngine.h"

#include "../../tests/support/MemoryFileLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Creates a folder of one-byte files and times three ways of reading it: a plain directory walk,
// and one file pane fed by the local side or by the agent's side. ShowInPane reaches both sides
// through IFileSide, so they share the same path from loading to the drawn frame. main registers
// types, fonts and texts and starts the theme before the first view is created, then runs each way
// once untimed. The times of the rounds go into three lists, whose medians give the ratios.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_FilesPlugin)

namespace {

namespace fs = std::filesystem;
using Ostrel::App::Core::Files::ClientFileSide;
using Ostrel::App::Core::Files::IFileSide;
using Ostrel::App::Core::Files::LocalFileSide;
using Ostrel::App::ViewModels::FilePaneViewModel;
using Ostrel::App::Views::FilePaneView;
using Ostrel::Transport::FileTransferEngine;

constexpr int Files = 9900;
constexpr int Folders = 100;

// An engine and the agent's file side serving the folder, hello said.
class Pair : public OstrelTest::MemoryFileLink {
public:
    explicit Pair(const QString& folder)
        : MemoryFileLink(folder)
    {
        QCoro::waitFor(Engine().HelloAsync());
    }
};

// What the plain walk keeps of an entry. For a folder, Size stays 0 and Modified keeps its default
// value.
struct Item {
    std::string Name;
    bool IsFile = false;
    std::uintmax_t Size = 0;
    fs::file_time_type Modified;
};

// Collects the entries in a vector, so the baseline includes building a list in memory and not
// just reading the directory. The filesystem calls used here throw on failure. The returned count,
// 10,000 for the full folder, is printed so that it can be compared with the panes' rows.
size_t Iterate(const fs::path& folder)
{
    std::vector<Item> items;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        Item item;
        item.Name = entry.path().filename().string();
        // Whatever is not a directory counts as a file, and its size and time are then read.
        item.IsFile = !entry.is_directory();
        if (item.IsFile) {
            item.Size = entry.file_size();
            item.Modified = entry.last_write_time();
        }
        items.push_back(std::move(item));
    }
    return items.size();
}

// Takes the upper middle value when the count is even; with the default 7 rounds it is index 3,
// the fourth smallest. The list must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Counts the visible direct children of the list's content item that are named "EntryRow", which
// leaves out other items placed there. The list must have a contentItem property holding an item.
// Callers test the result for zero and take the number of loaded entries from the view model
// instead.
int RowsDrawn(QQuickItem* list)
{
    int rows = 0;
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
        rows += child->objectName() == QLatin1String("EntryRow") && child->isVisible() ? 1 : 0;
    return rows;
}

// Milliseconds from the listing's start until the pane's list drew rows;
// `entries` gets the rows the pane took.
double ShowInPane(QQmlEngine& engine, QQuickWindow& window, const std::shared_ptr<IFileSide>& side, const QString& folder,
    int& entries)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Files/FilePaneView.qml")));
    // create returns null when the QML fails to load, and the cast gives null for another type;
    // either ends the run, with the component's error text printed.
    std::unique_ptr<FilePaneView> view(qobject_cast<FilePaneView*>(component.create()));
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    FilePaneViewModel pane(QStringLiteral("Bench"), false);
    pane.SetSide(side);
    view->SetDataContext(&pane);
    view->setParentItem(window.contentItem());
    // The view gets its size and is drawn once while still empty, so its first layout and
    // rendering fall before the clock starts. Without a size the list would have no room for rows.
    view->setSize(window.size());
    (void)window.grabWindow();
    QQuickItem* list = view->Entries();

    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(pane.LoadAsync(folder));
    // Makes the list create its rows now instead of at its next scheduled layout. The grab after
    // it renders the frame before returning, so the time ends with rows drawn and not merely
    // loaded.
    QMetaObject::invokeMethod(list, "forceLayout");
    (void)window.grabWindow();
    const double shown = double(timer.nsecsElapsed()) / 1e6;
    entries = static_cast<int>(pane.Rows()->Rows().size());
    // An empty listing is first explained with the pane's own message; the check for drawn rows
    // below is what ends the run.
    if (entries == 0)
        std::fprintf(stderr, "listing: %s\n", qPrintable(pane.MessageText()));
    if (RowsDrawn(list) == 0) {
        std::fprintf(stderr, "the pane drew no rows (%d rows, list %.0fx%.0f, count %d)\n", entries, list->width(), list->height(), list->property("count").toInt());
        std::exit(1);
    }
    // The view model is a local declared after the view and would be destroyed before it.
    // Detaching it and deleting the view here keeps the view from outliving the data it shows.
    view->SetDataContext(nullptr);
    view.reset();
    QCoreApplication::processEvents();
    // processEvents leaves objects waiting for deleteLater alone in this situation, so their
    // deletion is requested explicitly. Otherwise leftovers of this view could pile up and weigh
    // on later measurements.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is created, because that is when Qt loads its
    // platform plugin. A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Line buffering makes each round's line appear at once, even when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir temporary(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/file_listing-XXXXXX") : QString());
    const QString folder = temporary.path();
    for (int i = 0; i < Folders; ++i)
        QDir(folder).mkdir(QStringLiteral("folder %1").arg(i, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < Files; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("file %1.txt").arg(i, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1) {
            std::fprintf(stderr, "cannot write in %s\n", qPrintable(folder));
            return 2;
        }
    }

    Ostrel::Qml::TrExtension::RegisterQmlType();
    Ostrel::App::Themes::ThemeFonts::Register();
    Ostrel::App::Texts::RegisterDomains();
    Ostrel::App::Themes::ThemeApplication application(nullptr);
    Ostrel::App::Themes::ThemeManager::Current().Start(&application, Ostrel::Client::AppearanceOptions::Default);
    QQmlEngine engine;
    // Lets the engine find the QML modules compiled into the program's resources, where
    // FilePaneView.qml is also loaded from.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(560, 640);
    window.show();
    QCoreApplication::processEvents();

    const auto local = std::make_shared<LocalFileSide>();
    // Declared before the client side, which keeps a plain pointer to this engine, so the engine
    // is destroyed after it. The report callback given to that side does nothing and completes at
    // once.
    Pair pair(folder);
    const auto client = std::make_shared<ClientFileSide>(
        [](Ostrel::Contracts::App::FileOperationReport) -> QCoro::Task<void> { co_return; }, &pair.Engine());

    // the agent serves the folder as its root
    const QString agentFolder = QStringLiteral("/");

    // unmeasured: type loading, the style cache, the file system's cache
    int entries = 0;
    ShowInPane(engine, window, local, folder, entries);
    ShowInPane(engine, window, client, agentFolder, entries);
    (void)Iterate(folder.toStdString());

    std::vector<double> bare, localTimes, clientTimes;
    for (int round = 0; round < rounds; ++round) {
        double b = 0, l = 0, c = 0;
        int localRows = 0, clientRows = 0;
        size_t iterated = 0;
        const auto iterate = [&] {
            QElapsedTimer timer;
            timer.start();
            iterated = Iterate(folder.toStdString());
            b = double(timer.nsecsElapsed()) / 1e6;
        };
        // Even rounds run iteration, local pane, agent pane; odd rounds run the reverse. The
        // iteration and the agent pane thus swap first and last place, while the local pane stays
        // in the middle.
        if (round % 2 == 0) {
            iterate();
            l = ShowInPane(engine, window, local, folder, localRows);
            c = ShowInPane(engine, window, client, agentFolder, clientRows);
        } else {
            c = ShowInPane(engine, window, client, agentFolder, clientRows);
            l = ShowInPane(engine, window, local, folder, localRows);
            iterate();
        }
        bare.push_back(b);
        localTimes.push_back(l);
        clientTimes.push_back(c);
        std::printf("round %d: iteration %.2f ms (%zu entries), local pane %.2f ms (%d rows), agent pane %.2f ms (%d rows)\n",
            round + 1, b, iterated, l, localRows, c, clientRows);
    }
    // Each median is taken on its own, so the three may come from different rounds, and the ratios
    // compare medians instead of averaging per-round ratios. With 20 ms for the iteration and 50
    // ms for the local pane, the first ratio prints 2.5.
    const double b = Median(bare), l = Median(localTimes), c = Median(clientTimes);
    std::printf("median: iteration %.2f ms, local pane %.2f ms, agent pane %.2f ms\n", b, l, c);
    std::printf("ratio local pane / iteration: %.1f\n", l / b);
    std::printf("ratio agent pane / iteration: %.1f\n", c / b);
    std::printf("ratio agent pane / local pane: %.2f\n", c / l);
    return 0;
}
