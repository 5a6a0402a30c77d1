#pragma once

#include <QString>

namespace veltrane {

// The folder that holds the rule files, known.lst, veltrane.ini, the activity log and body files:
// $VELTRANE_HOME when set, else the per-user app data folder (~/.local/share/Quorvell/Veltrane).
// The folder is created when it does not exist yet, readable by the user alone.
QString dataFolder();

// A file inside the data folder.
QString dataFile(const QString& name);

// Creates the folder and the missing folders above it, each readable by the user alone (0700).
void makePrivateFolder(const QString& folder);

// Takes from the folder, and from every folder and file inside it, the rights of group and others
// (0755 becomes 0700, 0644 becomes 0600). Links are left alone, and so is what they point to.
void tightenDataFolder(const QString& folder);

} // namespace veltrane
