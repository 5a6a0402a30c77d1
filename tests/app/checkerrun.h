#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <string>

namespace veltrane::test {

// One run of the real veltrane-check (VELTRANE_CHECK_PROGRAM): its exit status (-1 when it crashed
// or did not end within a minute) and what it wrote.
struct CheckerRun {
    int status = -1;
    std::string out, err;
};

inline CheckerRun runChecker(const QStringList& arguments,
                             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELTRANE_CHECK_PROGRAM), arguments);
    CheckerRun run;
    if (!program.waitForFinished(60000))
        return run;
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}

} // namespace veltrane::test
