// Test entry point shared by every test executable: isolates the data and settings
// folders in a temporary directory (so no test touches the user's files) and creates
// the Qt application object that timers, settings and widgets need.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Vantrel");
    QCoreApplication::setApplicationName("Kelvane");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
