// The kit's controls taken from the sign-in, connecting, message and
// migration pages and the main window draw as those pages' own pieces did:
// each pair below is the page's markup (as it stood when the kit took it
// over) beside the kit control, and the two pictures must be the same.
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "FakeCommand.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace Ostrel::App::Themes;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;

namespace {

// Lays out sixteen rows, one per pair, each holding two 380-wide cells: the page's own piece on
// the left, named oldN, and the kit control on the right, named kitN. Colours, sizes and fonts
// that the old pieces take from root.palette are bindings, so a theme change reaches them without
// building the scene again. The two cells in a row have the same fixed size, which the test's
// cropping relies on. In this raw string a closing bracket directly followed by a double quote
// would end the literal.
const char* const PairsQml = R"(
import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

Rectangle {
    id: root
    width: 840
    height: 1600
    readonly property var palette: VariantScope.palette
    color: palette.PageBrush

    // --- the pages' own pieces
    component OldLink: HyperlinkButton {
        id: link
        property QtObject command: null
        width: Math.min(implicitWidth, parent ? parent.width : implicitWidth)
        enabled: command ? command.Enabled : false
        onClicked: if (command) command.Execute()
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: link.font.family
            font.pixelSize: link.font.pixelSize
            font.weight: link.font.weight
            font.underline: link.hovered
            color: link.foreground
        }
    }
    component OldIconButton: Button {
        id: button
        contentItem: Item {
            implicitWidth: line.implicitWidth
            implicitHeight: line.implicitHeight
            Row {
                id: line
                spacing: 6
                anchors.centerIn: parent
                LineIcon { kind: button.iconKind; size: 16; foreground: button.foreground; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: button.text
                    textFormat: Text.PlainText
                    font.family: button.font.family
                    font.pixelSize: button.font.pixelSize
                    font.weight: button.font.weight
                    color: button.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
    component OldHeaderRow: Item {
        id: header
        property string icon: ""
        property string heading: ""
        property string hint: ""
        width: parent ? parent.width : 0
        implicitHeight: Math.max(tile.height, texts.height)
        Border {
            id: tile
            classes: ["tile"]
            width: implicitWidth
            height: implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            LineIcon { kind: header.icon; anchors.centerIn: parent }
        }
        Column {
            id: texts
            x: tile.width + 12
            width: header.width - x
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            TextBlock { width: parent.width; classes: ["heading"]; wrapMode: Text.Wrap; text: header.heading }
            TextBlock { width: parent.width; classes: ["secondary", "small"]; wrapMode: Text.Wrap; text: header.hint; visible: text !== "" }
        }
    }
    component OldBanner: Border {
        id: banner
        property string icon: ""
        property alias message: messageText
        width: parent ? parent.width : 0
        LineIcon { id: bannerIcon; kind: banner.icon; y: 1 }
        TextBlock { id: messageText; x: bannerIcon.width + 10; width: parent.width - x; wrapMode: Text.Wrap }
    }
    component OldCodeBox: TextBox {
        width: parent ? parent.width : 0
        font.family: root.palette.MonoFont
        font.pixelSize: root.palette.FontSize22
        horizontalAlignment: TextInput.AlignHCenter
        placeholderText: "123 456"
    }

    readonly property string longText: "Your session has ended (expiry, sign-out from the portal or account change). Sign in again."

    Column {
        x: 10; y: 10
        spacing: 12
        // 0. link, wrapping
        Row {
            spacing: 40
            Item { width: 380; height: 50; OldLink { objectName: "old0"; text: "I have no access to my mailbox: use a recovery code instead"; command: enabledCommand } }
            Item { width: 380; height: 50; Link { objectName: "kit0"; text: "I have no access to my mailbox: use a recovery code instead"; command: enabledCommand } }
        }
        // 1. icon buttons
        Row {
            spacing: 40
            Item { width: 380; height: 44; OldIconButton { objectName: "old1"; classes: ["ghost"]; iconKind: "chevron-gauche"; text: "Back"; height: Math.max(42, implicitHeight) } }
            Item { width: 380; height: 44; IconButton { objectName: "kit1"; classes: ["ghost"]; iconKind: "chevron-gauche"; text: "Back"; height: Math.max(42, implicitHeight) } }
        }
        Row {
            spacing: 40
            Item { width: 380; height: 44; OldIconButton { objectName: "old2"; width: 380; iconKind: "cle"; text: "Sign in with a security key"; height: Math.max(42, implicitHeight) } }
            Item { width: 380; height: 44; IconButton { objectName: "kit2"; width: 380; iconKind: "cle"; text: "Sign in with a security key"; height: Math.max(42, implicitHeight) } }
        }
        // 3. step header
        Row {
            spacing: 40
            Item { width: 380; height: 60; OldHeaderRow { objectName: "old3"; icon: "securite"; heading: "Two-step sign-in"; hint: "Enter the code from your authenticator app." } }
            Item { width: 380; height: 60; SectionHeader { objectName: "kit3"; width: 380; icon: "securite"; heading: "Two-step sign-in"; hint: "Enter the code from your authenticator app." } }
        }
        // 4, 5. banners
        Row {
            spacing: 40
            Item { width: 380; height: 60; OldBanner { objectName: "old4"; classes: ["alert"]; icon: "info"; message.text: root.longText } }
            Item { width: 380; height: 60; InfoBar { objectName: "kit4"; width: 380; severity: "information"; text: root.longText } }
        }
        Row {
            spacing: 40
            Item { width: 380; height: 60; OldBanner { objectName: "old5"; classes: ["alert", "danger"]; icon: "alerte"; message.text: root.longText } }
            Item { width: 380; height: 60; InfoBar { objectName: "kit5"; width: 380; severity: "error"; text: root.longText } }
        }
        // 6. the main window's notice bar
        Row {
            spacing: 40
            Item {
                width: 380; height: 70
                Border {
                    id: noticeBar
                    objectName: "old6"
                    classes: ["notice"]
                    width: 380
                    Row {
                        width: parent.width
                        spacing: 10
                        LineIcon {
                            id: noticeIcon
                            kind: "alerte"; size: 18; width: 18; height: 18
                            foreground: noticeBar.foreground
                            y: Math.max(1, (noticeText.height - height) / 2 + 1)
                        }
                        TextEdit {
                            id: noticeText
                            width: parent.width - noticeIcon.width - parent.spacing
                            text: root.longText
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            color: noticeBar.foreground
                            selectionColor: noticeBar.palette.PrimaryBrush
                            font.family: noticeBar.palette.UiFont
                            font.pixelSize: noticeBar.palette.FontSize13
                            font.weight: Font.Medium
                        }
                    }
                }
            }
            Item { width: 380; height: 70; InfoBar { objectName: "kit6"; width: 380; severity: "notice"; text: root.longText } }
        }
        // 7. code box
        Row {
            spacing: 40
            Item { width: 380; height: 50; OldCodeBox { objectName: "old7" } }
            Item { width: 380; height: 50; CodeBox { objectName: "kit7"; width: 380 } }
        }
        // 8. determinate progress (the migration page)
        Row {
            spacing: 40
            Item {
                width: 380; height: 6
                Rectangle {
                    id: progress
                    objectName: "old8"
                    width: 380; height: 4; radius: 2
                    color: root.palette.Surface3Brush
                    clip: true
                    Rectangle { width: Math.round(progress.width * 40 / 100); height: progress.height; radius: 2; color: root.palette.PrimaryBrush }
                }
            }
            Item { width: 380; height: 6; ProgressBar { objectName: "kit8"; width: 380; to: 100; value: 40 } }
        }
        // 9. the "or" divider
        Row {
            spacing: 40
            Item {
                width: 380; height: 20
                Item {
                    objectName: "old9"
                    width: parent.width
                    height: orText.height
                    Rectangle { width: (parent.width - orText.width) / 2 - 10; height: 1; color: root.palette.LineBrush; anchors.verticalCenter: parent.verticalCenter }
                    TextBlock { id: orText; classes: ["secondary", "small"]; text: "or"; anchors.horizontalCenter: parent.horizontalCenter }
                    Rectangle { x: (parent.width + orText.width) / 2 + 10; width: (parent.width - orText.width) / 2 - 10; height: 1; color: root.palette.LineBrush; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Item { width: 380; height: 20; Divider { objectName: "kit9"; width: 380; text: "or" } }
        }
        // 10. read-only code list
        Row {
            spacing: 40
            Item {
                width: 380; height: 200
                Rectangle {
                    objectName: "old10"
                    width: parent.width
                    height: Math.max(200, codes.implicitHeight)
                    radius: root.palette.ControlCornerRadius
                    color: root.palette.TextControlBackground
                    border.width: root.palette.TextControlBorderThemeThickness
                    border.color: root.palette.TextControlBorderBrush
                    clip: true
                    T.TextArea {
                        id: codes
                        anchors.fill: parent
                        padding: 10
                        readOnly: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.NoWrap
                        color: root.palette.TextControlForeground
                        font.family: root.palette.MonoFont
                        font.pixelSize: root.palette.FontSize14
                        text: "K7QD-2M9F\nX4HB-PL3W\nR8TN-6ZCJ"
                    }
                }
            }
            Item { width: 380; height: 200; TextArea { objectName: "kit10"; width: 380; height: 200; readOnly: true; mono: true; wrapMode: TextEdit.NoWrap; text: "K7QD-2M9F\nX4HB-PL3W\nR8TN-6ZCJ" } }
        }
        // 11. the sign-in heading
        Row {
            spacing: 40
            Item {
                width: 380; height: 60
                Column {
                    objectName: "old11"
                    width: parent.width
                    spacing: 6
                    TextBlock { width: parent.width; classes: ["title"]; wrapMode: Text.Wrap; text: "Sign in" }
                    TextBlock { width: parent.width; classes: ["secondary"]; wrapMode: Text.Wrap; font.pixelSize: root.palette.FontSize15; text: "Sign in with your technician account." }
                }
            }
            Item { width: 380; height: 60; PageHeader { objectName: "kit11"; width: 380; title: "Sign in"; subtitle: "Sign in with your technician account."; lead: true } }
        }
        // 12. the migration page's tile, heading and text
        Row {
            spacing: 40
            Item {
                width: 380; height: 70
                Row {
                    objectName: "old12"
                    width: parent.width
                    spacing: 14
                    Border { id: tile; classes: ["tile"]; LineIcon { kind: "telechargement"; anchors.centerIn: parent } }
                    Column {
                        width: parent.width - tile.width - parent.spacing
                        spacing: 6
                        TextBlock { width: parent.width; classes: ["heading"]; font.pixelSize: root.palette.FontSize18; wrapMode: Text.Wrap; text: "Install for every user" }
                        TextBlock { width: parent.width; wrapMode: Text.Wrap; color: root.palette.Text2Brush; text: root.longText }
                    }
                }
            }
            Item { width: 380; height: 70; SectionHeader { objectName: "kit12"; width: 380; prominent: true; icon: "telechargement"; heading: "Install for every user"; hint: root.longText } }
        }
        // 13. a page's card with the logo (the connecting page)
        Row {
            spacing: 40
            Item {
                width: 380; height: 130
                Border {
                    id: card
                    objectName: "old13"
                    classes: ["card"]
                    width: 380
                    height: stack.height + 56
                    Column {
                        id: stack
                        x: 32 - card.padding.left
                        y: 28 - card.padding.top
                        width: card.width - 64
                        spacing: 20
                        ArtImage { art: "TnLogoImage"; fillMode: ArtImage.Uniform; height: 34; width: implicitHeight > 0 ? Math.round(implicitWidth * 34 / implicitHeight) : 0 }
                        TextBlock { width: parent.width; classes: ["secondary"]; wrapMode: Text.Wrap; text: "Reaching the server" }
                    }
                }
            }
            Item {
                width: 380; height: 130
                Card {
                    objectName: "kit13"
                    width: 380
                    horizontalPadding: 32
                    verticalPadding: 28
                    Column {
                        width: parent.width
                        spacing: 20
                        BrandLogo { }
                        TextBlock { width: parent.width; classes: ["secondary"]; wrapMode: Text.Wrap; text: "Reaching the server" }
                    }
                }
            }
        }
        // 14. selectable message text (the message page)
        Row {
            spacing: 40
            Item {
                width: 380; height: 40
                TextEdit {
                    objectName: "old14"
                    width: 380
                    text: root.longText
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    wrapMode: TextEdit.Wrap
                    color: root.palette.Text2Brush
                    font.family: root.palette.UiFont
                    font.pixelSize: root.palette.FontSize13
                }
            }
            Item { width: 380; height: 40; SelectableText { objectName: "kit14"; width: 380; color: root.palette.Text2Brush; text: root.longText } }
        }
        // 15. the brand column's logo on dark
        Row {
            spacing: 40
            Item { width: 380; height: 40; ArtImage { objectName: "old15"; art: "TnLogoOnDarkImage"; fillMode: ArtImage.Uniform; height: 38; width: implicitHeight > 0 ? Math.round(implicitWidth * 38 / implicitHeight) : 0 } }
            Item { width: 380; height: 40; BrandLogo { objectName: "kit15"; height: 38; onDark: true } }
        }
    }
}
)";

// Pairs run from 0 to 15, matching the object names old0 to old15 and kit0 to kit15 in PairsQml. A
// pair 16 added there goes unchecked until this becomes 17, while a count above the highest name
// stops the test at the lookup, because findChild then returns null. The rows fill 10 + 1004 + 15
// * 12 = 1194 of the scene's 1600 units, so a few more fit before the root's height must grow.
constexpr int PairCount = 16;

} // namespace

// Builds the scene once, then grabs it whole in light and again in dark, and judges the pairs from
// that one picture per theme. A pair passes when its two items have equal sizes and their cells
// have no differing pixel. Setup problems use ASSERT and end the test; differences use EXPECT, so
// one run reports the failing pairs in both themes.
TEST(KitMatchesThePages, ExtractedControlsDrawAsThePagesOwnPiecesInLightAndDark)
{
    // Comes before any item is created, because the pairs depend on text metrics: implicit widths
    // and the number of wrapped lines feed both the sizes and the pixels compared below.
    ThemeFonts::Register();
    // Declared ahead of the engine, root and window because locals are destroyed in reverse order,
    // so it outlives the items whose theme it was started for.
    ThemeApplication application(nullptr);
    auto& manager = ThemeManager::Current();
    // The theme is started before the QML is created, since the bindings on VariantScope.palette
    // are evaluated for the first time during creation.
    manager.Start(&application, {ThemeFamily::Tavrin, ThemeBrightness::Light});
    KitTest::FakeCommand command;
    // Pair 0 is compared in its enabled state: OldLink takes its enabled value from
    // command.Enabled, so a command left disabled would put the old link in its disabled look.
    command.SetEnabled(true);
    QQmlEngine engine;
    // A module name maps to a folder below an import path, so this lets "import Ostrel.App.Themes"
    // resolve to qrc:/Ostrel/App/Themes in the resources built into the program.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Must be set before create(), as both links of pair 0 bind to the name enabledCommand while
    // they are being built. The context keeps a plain pointer and does not own the object, so
    // command is declared before the engine and outlives it.
    engine.rootContext()->setContextProperty(QStringLiteral("enabledCommand"), &command);
    QQmlComponent component(&engine);
    // The URL is the base for relative references and the name shown in error messages; the
    // content comes from PairsQml, so no file has to exist at that address.
    component.setData(PairsQml, QUrl(QStringLiteral("qrc:/test/Pairs.qml")));
    // create() hands ownership to the caller, hence the unique_ptr. It returns null when the QML
    // has errors, and the cast also gives null if the root is not a QQuickItem, so the single
    // check below covers both cases.
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    // A fatal check, because the lines below dereference root. The component's error string names
    // the QML line at fault when the markup did not compile.
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    // This sets the visual parent only, and the unique_ptr remains the owner. The window is
    // declared after root and so goes first; its content item lets go of root without deleting it,
    // and root is then deleted once, while the engine still exists.
    root->setParentItem(window.contentItem());
    // The window takes the root's full 840 by 1600, because a cell outside the window would be
    // missing from the grabbed picture. The right-hand cells end at 10 + 380 + 40 + 380 = 810,
    // inside the 840.
    window.resize(int(root->width()), int(root->height()));
    window.show();
    // Lets the show and resize events and other queued work run before the first theme pass.
    QCoreApplication::processEvents();

    // Light comes first and repeats the theme given to Start; the dark pass then reuses the same
    // items, so it also shows that both sides of a pair follow a theme change made while they are
    // on screen.
    for (const bool dark : {false, true}) {
        manager.Change({ThemeFamily::Tavrin, dark ? ThemeBrightness::Dark : ThemeBrightness::Light});
        // Queued work caused by the theme change has to run before the grab, or the picture could
        // mix the two themes.
        QCoreApplication::processEvents();
        // One grab serves all the pairs of a theme, so the old piece and the kit control are
        // compared from the same rendered frame.
        const QImage picture = window.grabWindow();
        // Without this check a failed grab would pass unnoticed: copies of a null image are null
        // too, their height is 0, the loops below would not run and differing would stay 0.
        ASSERT_FALSE(picture.isNull());
        // Items are measured in logical units and the picture in device pixels, so the crops are
        // multiplied by this ratio. At a ratio of 2, a 380-wide cell covers 760 pixels.
        const qreal scale = picture.devicePixelRatio();
        for (int i = 0; i < PairCount; ++i) {
            // findChild walks the QObject tree recursively, which reaches these items because an
            // item declared inside another in QML gets it as its object parent. The number in the
            // name ties the two halves together, so a name must be used once only.
            const auto* old = root->findChild<QQuickItem*>(QStringLiteral("old%1").arg(i));
            const auto* kit = root->findChild<QQuickItem*>(QStringLiteral("kit%1").arg(i));
            // A missing name ends the whole test, not just this pair, since both pointers are used
            // straight away. The index in the message tells which pair to look for in PairsQml.
            ASSERT_TRUE(old && kit) << i;
            // Size is checked apart from the pixels because two items can look the same and still
            // take up different room, for instance through transparent space at an edge, and that
            // would shift the layout of a page using the control. QSizeF compares approximately,
            // so tiny rounding differences in implicit sizes do not count.
            EXPECT_EQ(old->size(), kit->size()) << "pair " << i << (dark ? " dark" : " light");
            // the cell each sits in, from its top-left corner: 380 wide, as high as the cell
            const QRectF oldCell = old->parentItem()->mapRectToScene(QRectF(QPointF(), old->parentItem()->size()));
            // The parent is the cell only because the named items are direct children of their
            // fixed-size Item. Wrapping a named item in one more element would make the crop
            // follow the wrapper. Using the cell rather than the item also brings in the
            // background around it, so a control that is offset or paints past its own bounds
            // within the cell is noticed.
            const QRectF kitCell = kit->parentItem()->mapRectToScene(QRectF(QPointF(), kit->parentItem()->size()));
            // Cuts the left cell out in device pixels. Pair 0 starts at (10, 10) and is 380 by 50,
            // so at a ratio of 2 the crop starts at (20, 20) and measures 760 by 100.
            const QImage a = picture.copy((oldCell.toRect().topLeft() * scale).x(), int(oldCell.y() * scale),
                                          int(380 * scale), int(oldCell.height() * scale));
            // The right cell starts 380 + 40 = 420 units further on, at x 430, so for pair 0 at a
            // ratio of 2 this crop starts at (860, 20) and is again 760 by 100.
            const QImage b = picture.copy(int(kitCell.x() * scale), int(kitCell.y() * scale), int(380 * scale),
                                          int(kitCell.height() * scale));
            // Counts differing pixels instead of stopping at the first, so the failure message
            // hints at the extent: a handful suggests an edge, thousands suggest a wrong colour or
            // shifted text.
            int differing = 0;
            // The bounds come from a alone, so b must be at least as large; the equal cell sizes
            // within each row guarantee that, and a new pair has to keep to it. Colours are
            // compared exactly, with no tolerance. In pair 8 the old fill is Math.round(380 * 40 /
            // 100) = 152 wide, and a kit fill of 151 would already fail.
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    differing += a.pixel(x, y) != b.pixel(x, y);
            // Not fatal, so the loop goes on to the remaining pairs and to the dark pass.
            EXPECT_EQ(differing, 0) << "pair " << i << (dark ? " dark" : " light");
            // Pictures are written only for a pair that differs, and only when the variable holds
            // a value; the check treats an unset variable the same as an empty one.
            if (differing > 0 && !qEnvironmentVariableIsEmpty("OSTREL_KIT_SHOTS")) {
                // The folder has to exist beforehand, as QImage::save does not create directories.
                const QString folder = qEnvironmentVariable("OSTREL_KIT_SHOTS");
                // Pair 4 in the dark pass gives pair4-old-dark.png, so the files of different
                // pairs and themes do not overwrite each other within a run.
                a.save(QStringLiteral("%1/pair%2-old-%3.png").arg(folder).arg(i).arg(dark ? "dark" : "light"));
                // Differs from the name above only in "kit", which keeps the two halves of a pair
                // easy to match up.
                b.save(QStringLiteral("%1/pair%2-kit-%3.png").arg(folder).arg(i).arg(dark ? "dark" : "light"));
            }
        }
    }
    // ThemeManager::Current() is shared beyond this test, so the manager goes back to the light
    // theme it was started with here.
    manager.Change({ThemeFamily::Tavrin, ThemeBrightness::Light});
}
