#include "app/statsreport.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Quorvell");
    QCoreApplication::setApplicationName("Veltrane");
    const veltrane::SystemClock clock;
    return veltrane::runStatsReport(QCoreApplication::arguments(), std::cout, std::cerr, clock);
}
