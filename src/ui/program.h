#pragma once

#include <QString>

class QApplication;

namespace veltrane {

// Puts the files a first start needs into the data folder (an empty blacklist and the like);
// files that are there already are left alone.
// The seed comes from the installation's share/veltrane folder, else from the program's resources.
void seedDataFolder();
// share/veltrane beside the program's bin/ folder; empty when the program runs from its build folder.
QString installedSeedFolder();

// The desktop program from its start to its end: the single-instance guard, the splash window,
// the windows in their order, the message loop. Returns the exit code.
int runVeltrane(QApplication& app);

} // namespace veltrane
