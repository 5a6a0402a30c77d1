#pragma once

namespace veltrane {

// Removes what saves stopped by a crash or a kill left beside the files this program writes (the
// rule lists, veltrane.ini, known.lst, the server memory and the settings file). Run at start.
void removeStaleTemporaryFiles();

} // namespace veltrane
