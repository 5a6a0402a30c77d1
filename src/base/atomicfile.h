#pragma once

#include "base/status.h"

#include <QString>
#include <chrono>
#include <optional>
#include <string>

namespace veltrane {

// Replaces the file's whole content at once: the new bytes go to a temporary file that takes the
// file's place only when completely written, so a crash never leaves half a file behind.
Status writeFileAtomically(const QString& path, const std::string& bytes);

// Removes the temporary files that saves of this file left behind when a crash or a kill stopped
// them between writing and renaming ("subj.lst.Ab12Cd"). Only those older than `age` go, so a save
// that another process of ours is making right now keeps its file. Returns how many went.
int removeStaleSaveFiles(const QString& path, std::chrono::seconds age = std::chrono::minutes(2));

// The file's bytes, or nothing when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const QString& path);

} // namespace veltrane
