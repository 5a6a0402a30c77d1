#pragma once

#include "base/status.h"

#include <QString>

namespace veltrane {

// The desktop entry that starts the program when the user logs in:
// $XDG_CONFIG_HOME/autostart/veltrane.desktop (~/.config when the variable is not set).
QString autostartFile();

// The entry is there and not switched off (Hidden=true, or X-GNOME-Autostart-enabled=false).
bool autostartEnabled();

// Writes the entry for `program`, or removes it. Removing an entry that is not there succeeds.
Status setAutostart(bool on, const QString& program);

} // namespace veltrane
