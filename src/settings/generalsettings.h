#pragma once

#include "base/status.h"
#include "settings/settingskeys.h"

#include <QDate>
#include <QString>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

class SettingsStore;

// How the activity log's name changes with the calendar.
enum class LogNaming { AsIs, Month, Quarter };

// The live copy of the general settings, one for the whole run; every part of the program reads
// its fields at the moment it needs them.
struct GeneralSettings {
    QString logFile; // the activity log; blank switches logging off
    LogNaming logNaming = LogNaming::AsIs;
    QString alarmFile;                         // the alarm sound
    QString mailer;                            // the user's mail program
    bool automatic = keys::Automatic.fallback; // false: check manually
    // Options of manual checking.
    bool ask = keys::Ask.fallback;
    // A profile that never chose (nothing stored) launches only when it has a mail program:
    // launching none would end the first deletion in an error and an empty list.
    bool launch = keys::Launch.fallback;
    bool exit = keys::Exit.fallback;
    // Options of automatic checking.
    bool kill = keys::Kill.fallback;
    bool alarm = keys::Alarm.fallback;
    bool repeat = keys::Repeat.fallback;
    int minutes = keys::Minutes.fallback;
    int ras = keys::Ras.fallback;            // 0 no dial-up; k the k-th dial-up entry
    std::string count{keys::Count.fallback}; // spam messages deleted so far, as stored
    bool sysTray = keys::SysTray.fallback;
    // The deleted-mail folder (the "Activity Log" page).
    bool keepDeleted = keys::KeepDeleted.fallback;
    int keepDeletedDays = keys::KeepDeletedDays.fallback;
    int keepDeletedLimitKB = keys::KeepDeletedLimit.fallback;

    bool operator==(const GeneralSettings&) const = default;
};

// The general settings, one row each: the stored value (its section, name, kind and default, in
// settingskeys.h), the field of GeneralSettings it fills, and the object name of the control that
// edits it in the general settings window. Reading, saving and the window's load and store all
// follow the rows, in the order of the table; a key and a field of another kind do not compile.
struct FlagRow {
    BoolSetting key;
    bool GeneralSettings::*field;
    std::string_view control; // a check box, or the radio button that means true
    // A flag never stored takes whether this text is set in place of the key's default; its row
    // comes earlier in the table.
    QString GeneralSettings::*unstoredFollows = nullptr;
};
struct NumberRow {
    IntegerSetting key;
    int GeneralSettings::*field;
    std::string_view control; // a spin box, or a combo box whose index is the value
};
struct PathRow {
    TextSetting key;
    QString GeneralSettings::*field;
    std::string_view control; // a line edit; the text is kept as Qt's, for paths
};
struct TextRow {
    TextSetting key;
    std::string GeneralSettings::*field;
    std::string_view control; // a label that shows it; the text is kept as stored
};
// The log naming: the flags of section Logfile (readLogNaming, writeLogNaming), read with the
// accounts by readServerSettings. One radio button per value of LogNaming, in its order.
struct NamingRow {
    LogNaming GeneralSettings::*field;
    std::array<std::string_view, 3> controls;
};
using GeneralRow = std::variant<FlagRow, NumberRow, PathRow, TextRow, NamingRow>;

std::span<const GeneralRow> generalSettingRows();

// Reads section General into the live copy (all but Points; the log naming comes with
// readServerSettings). A value the store cannot read stops the load there; the fields read
// before it keep their new values.
Status ReadGeneralSettings(GeneralSettings& settings);

// Writes section Logfile (exactly one naming "1") and section General from the live copy.
Status SaveGeneralSettings(const GeneralSettings& settings);
// Whether the store holds a choice of launching the mail program after deleting.
bool launchChosen();

// The log naming as stored: Month if set, else Quarter if set, else AsIs. Throws SettingsError.
LogNaming readLogNaming(const SettingsStore& store);
void writeLogNaming(SettingsStore& store, LogNaming naming);

// The values the main window takes once at start.
struct StartupValues {
    bool sysTray = keys::SysTray.fallback;
    bool automatic = keys::Automatic.fallback;
    int minutes = keys::Minutes.fallback;
    int which = keys::Which.fallback;
    int ras = keys::Ras.fallback;
};
Status readStartupValues(StartupValues& values);

// The tray's mode commands write this one value, and the live copy follows.
Status writeAutomaticMode(GeneralSettings& settings, bool automatic);

// The activity log's name as stored now, for the statistics launcher.
Status readStoredLogFile(QString& logFile);

// The About box's click counter.
Status readPoints(int& points);
Status writePoints(int points);

// Column widths of a rule grid (section keys::SubjectColumns and the like): one entry per column,
// keys::ColumnFallback where none is stored.
Status readColumnWidths(std::string_view section, int columns, std::vector<int>& widths);
Status saveColumnWidths(std::string_view section, const std::vector<int>& widths);

// Adds the messages a deletion run was asked to delete to the counter. A stored counter that is
// not a decimal number starts again from 0.
void addToCount(GeneralSettings& settings, long long deleted);

// The log file's name for a naming on a given day: for Month the abbreviated month name and the
// two-digit year (Mar99.txt), for Quarter Q1_ to Q4_ and the two-digit year (Q1_99.txt), in the
// folder of the current path; AsIs keeps the path.
QString namedLogFile(const QString& path, LogNaming naming, const QDate& today);

} // namespace veltrane
