// The camera view over camera pictures fed as the media threads feed them:
// a picture set before the view is shown, a picture moved while shown, a
// cleared picture, mirror and the stretch modes, and the pictures of a
// mirrored preview and a cropped customer's camera in both variants.
#include "App/Ostrel.App/ViewModels/Chat/CameraPicture.h"
#include "App/Ostrel.App/Views/Chat/CameraView.h"
#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include <QPainter>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)

using Ostrel::App::ViewModels::CameraPicture;
using Ostrel::App::Views::CameraView;
using Ostrel::Media::DecodedImage;

namespace {

const QColor Red(220, 30, 30);
const QColor Blue(30, 60, 220);
const QColor Yellow(250, 210, 0);

// A 320 x 240 frame: red left half, blue right half, a yellow square at the
// top left; a solid frame when `solid` is valid.
QImage Frame(QColor solid = QColor())
{
    QImage image(320, 240, QImage::Format_RGB32);
    if (solid.isValid()) {
        image.fill(solid);
        return image;
    }
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 160, 240), Red);
    painter.fillRect(QRect(160, 0, 160, 240), Blue);
    painter.fillRect(QRect(20, 20, 60, 60), Yellow);
    return image;
}

DecodedImage Decoded(const QImage& image)
{
    DecodedImage decoded;
    decoded.Width = image.width();
    decoded.Height = image.height();
    decoded.Bgra = QByteArray(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized);
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(decoded.Bgra.data() + qsizetype(row) * image.width() * 4, image.constScanLine(row),
            size_t(image.width()) * 4);
    return decoded;
}

// Pushes a frame as a camera's thread does and waits until it is applied.
void Feed(CameraPicture& picture, const QImage& frame)
{
    picture.Activate();
    picture.Push(Decoded(frame));
    const QRgb wanted = frame.pixel(frame.width() - 1, frame.height() - 1);
    ASSERT_TRUE(OstrelTest::WaitUntil(
        [&] { return !picture.Bitmap().isNull() && picture.Bitmap().pixel(frame.width() - 1, frame.height() - 1) == wanted; }));
}

class CameraInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        view = std::make_unique<CameraView>();
        view->setSize(QSizeF(320, 240));
        view->setPosition(QPointF(40, 30));
        window.show();
    }

    void Enter() { view->setParentItem(window.contentItem()); }
    // A window pixel at a point of the view.
    QColor At(QPointF point)
    {
        const QImage grabbed = window.grabWindow();
        return grabbed.pixelColor(int(40 + point.x()), int(30 + point.y()));
    }

    QQuickWindow window;
    std::unique_ptr<CameraView> view;
};

} // namespace

TEST_F(CameraInWindow, ShowsAPictureSetBeforeItEntersTheWindow)
{
    CameraPicture picture;
    Feed(picture, Frame(Red));
    view->SetPicture(&picture);
    Enter();
    EXPECT_EQ(At(QPointF(160, 120)), Red);
    // Out of the window it does not follow; back in, it shows the newest frame.
    view->setParentItem(nullptr);
    Feed(picture, Frame(Blue));
    Enter();
    EXPECT_EQ(At(QPointF(160, 120)), Blue);
}

TEST_F(CameraInWindow, FollowsOnlyThePictureItShows)
{
    CameraPicture first;
    CameraPicture second;
    Feed(first, Frame(Red));
    Feed(second, Frame(Blue));
    Enter();
    view->SetPicture(&first);
    EXPECT_EQ(At(QPointF(160, 120)), Red);
    view->SetPicture(&second);
    EXPECT_EQ(At(QPointF(160, 120)), Blue);
    // A frame of the first picture no longer reaches the view.
    Feed(first, Frame(Yellow));
    EXPECT_EQ(At(QPointF(160, 120)), Blue);
    Feed(second, Frame(Red));
    EXPECT_EQ(At(QPointF(160, 120)), Red);
}

TEST_F(CameraInWindow, IsBlackWithoutABitmap)
{
    Enter();
    EXPECT_EQ(At(QPointF(160, 120)), QColor(Qt::black));
    CameraPicture picture;
    view->SetPicture(&picture);
    EXPECT_EQ(At(QPointF(160, 120)), QColor(Qt::black));
    Feed(picture, Frame(Red));
    EXPECT_EQ(At(QPointF(160, 120)), Red);
    // The camera went off.
    picture.Clear();
    EXPECT_EQ(At(QPointF(160, 120)), QColor(Qt::black));
    Feed(picture, Frame(Blue));
    EXPECT_EQ(At(QPointF(160, 120)), Blue);
    view->SetPicture(nullptr);
    EXPECT_EQ(At(QPointF(160, 120)), QColor(Qt::black));
}

TEST_F(CameraInWindow, LetsAPictureThatGoesBeNone)
{
    Enter();
    {
        CameraPicture picture;
        Feed(picture, Frame(Red));
        view->SetPicture(&picture);
        EXPECT_EQ(At(QPointF(160, 120)), Red);
    }
    EXPECT_EQ(view->Picture(), nullptr);
    EXPECT_EQ(At(QPointF(160, 120)), QColor(Qt::black));
}

TEST_F(CameraInWindow, MirrorsLeftToRightAndBack)
{
    CameraPicture picture;
    Feed(picture, Frame());
    Enter();
    view->SetPicture(&picture);
    EXPECT_EQ(At(QPointF(50, 50)), Yellow);
    EXPECT_EQ(At(QPointF(80, 150)), Red);
    view->SetMirror(true);
    EXPECT_EQ(At(QPointF(320 - 50, 50)), Yellow);
    EXPECT_EQ(At(QPointF(80, 150)), Blue);
    EXPECT_EQ(At(QPointF(240, 150)), Red);
    view->SetMirror(false);
    EXPECT_EQ(At(QPointF(50, 50)), Yellow);
    EXPECT_EQ(At(QPointF(80, 150)), Red);
}

TEST_F(CameraInWindow, FitsOrCoversTheViewAsItsStretchSays)
{
    CameraPicture picture;
    Feed(picture, Frame());
    Enter();
    view->SetPicture(&picture);
    // A wide view: 4:3 frames fitted leave bars left and right ...
    view->setSize(QSizeF(320, 120));
    EXPECT_EQ(view->GetStretch(), CameraView::Stretch::Uniform);
    EXPECT_EQ(At(QPointF(30, 60)), QColor(Qt::black));
    EXPECT_EQ(At(QPointF(100, 100)), Red);
    // ... and covering it crop the top and the bottom; nothing outside the view.
    view->SetStretch(CameraView::Stretch::UniformToFill);
    EXPECT_EQ(At(QPointF(30, 60)), Red);
    EXPECT_EQ(At(QPointF(300, 60)), Blue);
    EXPECT_NE(At(QPointF(80, 130)), Red);
    view->SetStretch(CameraView::Stretch::Fill);
    EXPECT_EQ(At(QPointF(2, 2)), Red);
    EXPECT_EQ(At(QPointF(30, 15)), Yellow);
}

// The views as the chat and the viewer place them, from QML.
TEST(CameraPictures, MirroredPreviewAndCroppedCustomerCamera)
{
    Ostrel::App::Themes::ThemeApplication application(nullptr);
    QQmlEngine engine;
    ViewTest::StartThemes(application, engine);
    CameraPicture own;
    CameraPicture customer;
    Feed(own, Frame());
    Feed(customer, Frame());
    CameraPicture off;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Chat
Rectangle {
    property QtObject own
    property QtObject customer
    property QtObject off
    color: VariantScope.palette.PageBrush
    Row {
        x: 16; y: 16; spacing: 16
        CameraView { objectName: "Own"; width: 240; height: 180; picture: own; mirror: true; stretch: CameraView.UniformToFill }
        CameraView { objectName: "Customer"; width: 240; height: 135; picture: customer; stretch: CameraView.UniformToFill }
        CameraView { objectName: "Fitted"; width: 240; height: 135; picture: customer }
        CameraView { objectName: "Off"; width: 120; height: 90; picture: off }
    }
}
)",
        QUrl(QStringLiteral("qrc:/CameraPicturesTest.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        { { QStringLiteral("own"), QVariant::fromValue<QObject*>(&own) },
            { QStringLiteral("customer"), QVariant::fromValue<QObject*>(&customer) },
            { QStringLiteral("off"), QVariant::fromValue<QObject*>(&off) } })));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(936, 212));
    window.resize(936, 212);
    window.show();
    QCoreApplication::processEvents();
    ViewTest::Pictures(window, QStringLiteral("cameraview"), QStringLiteral("mirrored-and-cropped"));

    auto* mirrored = root->findChild<CameraView*>(QStringLiteral("Own"));
    ASSERT_TRUE(mirrored);
    EXPECT_TRUE(mirrored->Mirror());
    const QImage grabbed = window.grabWindow();
    auto at = [&](const char* name, QPointF point) {
        const QPointF scene = root->findChild<QQuickItem*>(QString::fromLatin1(name))->mapToScene(point);
        return grabbed.pixelColor(int(scene.x()), int(scene.y()));
    };
    // Mirrored: the yellow square at the top right, blue on the left.
    EXPECT_EQ(at("Own", QPointF(240 - 40, 40)), Yellow);
    EXPECT_EQ(at("Own", QPointF(40, 150)), Blue);
    // Covering a 16:9 view: no bars; fitted: bars left and right.
    EXPECT_EQ(at("Customer", QPointF(2, 67)), Red);
    EXPECT_EQ(at("Fitted", QPointF(2, 67)), QColor(Qt::black));
    EXPECT_EQ(at("Off", QPointF(60, 45)), QColor(Qt::black));
}
