// Test main of the relay core's suite: a QCoreApplication, so that any widget the core made would
// abort the run. Defining main here keeps the support library's QApplication main out of the link.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
