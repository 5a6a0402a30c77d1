#pragma once

#include <QString>
#include <string>
#include <sys/types.h>
#include <vector>

// What every real server the tests start needs: its files, a free port, certificates, its processes.
namespace veltrane::test {

bool writeText(const QString& path, const std::string& text);
// Empty when the file cannot be read.
std::string readText(const QString& path);

// Whether something listens on this loopback port now.
bool acceptsOnLoopback(int port);
// A port that was free on the loopback interface a moment ago.
int freeLoopbackPort();

// Writes a throwaway authority (ca.pem) and a certificate for localhost and 127.0.0.1 signed by
// it (server.pem, key in server.key) into the folder. On failure says why in error.
bool makeTestCertificates(const QString& folder, std::string& error);

// Starts args[0] with args, reading nothing and writing to the file output (added to it when
// appendOutput, else emptied first), killed by the kernel when the test's process goes. Daemons that
// detach stay below a process that keeps its descendants, where processFamily finds them. -1 when
// it cannot be started.
pid_t startServerProcess(std::vector<std::string> args, const std::string& output, bool appendOutput,
                         bool keepDescendants);

// The process and all its descendants, the process first.
std::vector<pid_t> processFamily(pid_t root);

} // namespace veltrane::test
