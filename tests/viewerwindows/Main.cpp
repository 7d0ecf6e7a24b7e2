// The viewer windows' tests run on the console's own application, whose
// shutdown path they close the windows through.
#include "App/Ostrel.App/Shell/App.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/run/no-bus").toUtf8());
    qputenv("LC_ALL", "C.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Ostrel::App::App app(argc, argv);
    // The tests' windows come and go; the run ends with the tests.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
