/*
 * Entry point of veltrane-stats. It answers --version without starting Qt. Otherwise it sets the
 * organization and application names and passes the arguments and the system clock to
 * runStatsReport, whose result becomes the exit status.
 */
#include "app/statsreport.h"

#include <QCoreApplication>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // --version is found in any position, ahead of every other argument check.
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "veltrane-stats " << VELTRANE_VERSION << "\n";
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Quorvell");
    QCoreApplication::setApplicationName("Veltrane");
    const veltrane::SystemClock clock;
    return veltrane::runStatsReport(QCoreApplication::arguments(), std::cout, std::cerr, clock);
}
