// Test main: one QApplication on the offscreen platform for every suite.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to run as root with its sandbox on; our users are never root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Every program this test process starts runs in an instance scope of its own and keeps its
    // per-user values ("LastSent") in a folder of its own, so that suites run side by side without
    // blocking, ending or pausing each other's programs.
    if (!qEnvironmentVariableIsSet("DOVRELAY_INSTANCE_SCOPE"))
        qputenv("DOVRELAY_INSTANCE_SCOPE", "test-" + QByteArray::number(qint64(::getpid())));
    QTemporaryDir config(QDir::tempPath() + "/dovrelay-test-config-XXXXXX");
    if (!qEnvironmentVariableIsSet("XDG_CONFIG_HOME") && config.isValid())
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
