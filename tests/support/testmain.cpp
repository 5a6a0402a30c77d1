#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test runs under one event loop owner and the same regional settings, whatever the machine's.
// No test reaches the keyring of the desktop it runs on: those that need one start their own
// (support/keyringsession.h), and the others, with their programs, find none.
int main(int argc, char** argv) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veltrane-tests-have-no-session-bus");
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
