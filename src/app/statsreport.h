#pragma once

#include "base/clock.h"

#include <QStringList>
#include <iosfwd>

namespace veltrane {

// veltrane-stats: the figures of the statistics window from a terminal, as tab-separated sections,
// each opened by a line that starts with "#". The log is the one named in the settings unless
// --log names another; the range is the window's first one unless --between, --months or --days
// choose another. Returns the exit status: 0 done, 1 the log is missing or unreadable (message on
// `err`), 2 wrong arguments.
int runStatsReport(const QStringList& arguments, std::ostream& out, std::ostream& err, const Clock& clock);

} // namespace veltrane
