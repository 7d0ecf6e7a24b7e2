// A team list of 1,000 rows (avatar with presence, name, role, count) made
// of the kit's ListRow, Avatar, TextBlock and CountBadge, against the same
// rows made of plain Rectangles and Texts, in the same run: the time to
// create the list and show its first frame, and to scroll it to the end and
// back a half page at a time, each step laid out and rendered. Rounds
// alternate between the two; the medians and their ratio (kit / plain) are
// printed.
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)

using namespace Ostrel::App::Themes;

namespace {

const char* const KitList = R"(
import QtQuick
import Ostrel.App.Themes
ListView {
    model: 1000
    delegate: ListRow {
        width: ListView.view.width
        Avatar {
            name: "Member " + index
            presence: index % 3 === 0 ? "online" : index % 3 === 1 ? "session" : "offline"
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            width: 320
            anchors.verticalCenter: parent.verticalCenter
            TextBlock { text: "Member " + index }
            TextBlock { text: "Technician"; classes: ["secondary", "small"] }
        }
        CountBadge { count: index % 150; anchors.verticalCenter: parent.verticalCenter }
    }
}
)";

// The same rows without the kit: fixed colours and fonts, no style look-ups.
const char* const PlainList = R"(
import QtQuick
ListView {
    model: 1000
    delegate: Rectangle {
        width: ListView.view.width
        height: 51
        color: "transparent"
        Rectangle { width: parent.width; height: 1; color: "#E3E8EF" }
        Row {
            x: 8; y: 11; spacing: 10
            Rectangle {
                width: 30; height: 30; radius: 15
                color: "transparent"; border.color: "#C9D2DE"; border.width: 1
                anchors.verticalCenter: parent.verticalCenter
                Text { anchors.centerIn: parent; text: "M" + (index % 10); font.pixelSize: 11; font.weight: Font.DemiBold }
                Rectangle {
                    width: 11; height: 11; radius: 5.5
                    x: parent.width - 8; y: parent.height - 8
                    color: index % 3 === 0 ? "#0B1220" : index % 3 === 1 ? "#2F6FEB" : "#C9D2DE"
                    border.color: "#FFFFFF"; border.width: 2
                }
            }
            Column {
                width: 320
                anchors.verticalCenter: parent.verticalCenter
                Text { text: "Member " + index; font.pixelSize: 13 }
                Text { text: "Technician"; font.pixelSize: 12; color: "#6B7789" }
            }
            Text {
                visible: index % 150 > 0
                text: index % 150 > 99 ? "99+" : String(index % 150)
                font.family: "monospace"; font.pixelSize: 12; color: "#6B7789"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
)";

struct Times {
    double create = 0;
    double scroll = 0;
};

void Settle()
{
    QCoreApplication::processEvents();
}

Times Run(QQmlEngine& engine, QQuickWindow& window, const char* qml)
{
    Times times;
    QElapsedTimer timer;
    timer.start();
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench/List.qml")));
    std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem*>(component.create()));
    if (!list) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    const double made = double(timer.nsecsElapsed()) / 1e6;
    list->setParentItem(window.contentItem());
    list->setSize(window.size());
    QMetaObject::invokeMethod(list.get(), "forceLayout");
    const double laid = double(timer.nsecsElapsed()) / 1e6;
    (void)window.grabWindow();
    times.create = double(timer.nsecsElapsed()) / 1e6;
    if (qEnvironmentVariableIsSet("KIT_LIST_PARTS"))
        std::printf("  made %.1f laid %.1f shown %.1f\n", made, laid, times.create);

    timer.restart();
    const qreal step = window.height() / 2.0;
    auto scrollTo = [&](qreal y) {
        list->setProperty("contentY", y);
        QMetaObject::invokeMethod(list.get(), "forceLayout");
        (void)window.grabWindow();
    };
    const qreal end = list->property("contentHeight").toReal() - list->height();
    for (qreal y = step; y < end; y += step)
        scrollTo(y);
    scrollTo(end);
    for (qreal y = end - step; y > 0; y -= step)
        scrollTo(y);
    scrollTo(0);
    times.scroll = double(timer.nsecsElapsed()) / 1e6;

    list.reset();
    // released delegates go by deferred deletion; none may be left for the exit
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Settle();
    return times;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    ThemeFonts::Register();
    ThemeApplication application(nullptr);
    ThemeManager::Current().Start(&application, Ostrel::Client::AppearanceOptions::Default);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(800, 480);
    window.show();
    Settle();

    // one unmeasured run of each: type loading and the style cache's first fill
    Run(engine, window, KitList);
    Run(engine, window, PlainList);

    std::vector<double> kitCreate, kitScroll, plainCreate, plainScroll;
    for (int round = 0; round < rounds; ++round) {
        // alternate which goes first, so that neither always runs on a warmer machine
        const bool kitFirst = round % 2 == 0;
        for (int i = 0; i < 2; ++i) {
            const bool kit = (i == 0) == kitFirst;
            const Times t = Run(engine, window, kit ? KitList : PlainList);
            (kit ? kitCreate : plainCreate).push_back(t.create);
            (kit ? kitScroll : plainScroll).push_back(t.scroll);
            std::printf("round %d %-5s create %8.1f ms  scroll %8.1f ms\n", round + 1, kit ? "kit" : "plain", t.create, t.scroll);
        }
    }
    const double kc = Median(kitCreate), pc = Median(plainCreate), ks = Median(kitScroll), ps = Median(plainScroll);
    std::printf("\n1,000 rows, 800 x 480, %d rounds, medians:\n", rounds);
    std::printf("create + first frame  kit %8.1f ms  plain %8.1f ms  ratio kit/plain %.2f\n", kc, pc, kc / pc);
    std::printf("scroll to end and back  kit %8.1f ms  plain %8.1f ms  ratio kit/plain %.2f\n", ks, ps, ks / ps);
    return 0;
}
