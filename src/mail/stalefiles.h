#pragma once

#include <QDateTime>

namespace veltrane {

struct GeneralSettings;

// Removes what saves stopped by a crash or a kill left beside the files this program writes (the
// rule lists, veltrane.ini, known.lst, the server memory and the settings file). Run at start.
void removeStaleTemporaryFiles();

// The start of the window, once the general settings are read (their keeping time decides which
// kept copies of deleted mail expire): the data folder made the user's alone, the kept copies past
// that time removed, and the copies that stopped runs left half written removed. Only for a process
// that holds the data folder's lock.
void tidyDataFolderAtStart(const GeneralSettings& settings, const QDateTime& now);

} // namespace veltrane
