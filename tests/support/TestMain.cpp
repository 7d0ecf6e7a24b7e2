#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>

#ifdef OSTREL_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Nothing a test writes may land in the real per-user folders.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    // Nor in the desktop's keyring: a bus address where no bus listens (an
    // unset one would let GLib start a bus of its own). Keyring tests start
    // their own bus and hand its address to a child process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/run/no-bus").toUtf8());
    // Results must not depend on the developer's language or locale.
    qputenv("LC_ALL", "C.UTF-8");
#ifdef OSTREL_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
