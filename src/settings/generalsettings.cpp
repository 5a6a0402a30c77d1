/*
 * Moves the general settings between the settings store and the live GeneralSettings copy. Every
 * operation opens a SettingsStore through withStore, runs its reads or writes and closes it,
 * turning a SettingsError into a failed Status. ReadGeneralSettings and SaveGeneralSettings follow
 * the Rows table in order, with std::visit choosing the code for each row kind, while the smaller
 * helpers touch single keys. namedLogFile derives the Month and Quarter log names from a date.
 */
#include "settings/generalsettings.h"

#include "base/number.h"
#include "settings/settingsstore.h"

#include <QLocale>

namespace veltrane {

namespace {

QString path(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string text(const QString& path) {
    return path.toUtf8().toStdString();
}

// Runs one access to the store: the reads or writes of `work`, then the close. A read the store
// cannot serve stops the work and becomes the failure.
template <typename Work>
Status withStore(Work work) {
    // Only SettingsError is caught; a throw inside work skips close, so the error is returned
    // rather than close's Status.
    try {
        SettingsStore store;
        work(store);
        return store.close();
    } catch (const SettingsError& error) {
        return Status::failure(error.what());
    }
}

// Read with both fallbacks, a value agrees with itself only when it is stored.
bool chosen(const SettingsStore& store, const BoolSetting& setting) {
    return store.ReadBool(setting.section, setting.name, false) == store.ReadBool(setting.section, setting.name, true);
}

} // namespace

bool launchChosen() {
    try {
        const SettingsStore store;
        return chosen(store, keys::Launch);
    } catch (const SettingsError&) {
        return true; // an unreadable store: leave the choice as it stands
    }
}

LogNaming readLogNaming(const SettingsStore& store) {
    const bool asIs = store.read(keys::AsIs);
    const bool quarter = store.read(keys::Quarter);
    const bool month = store.read(keys::Month);
    (void)asIs; // read for its place in the order; AsIs is what remains
    // Month is tested first, so Quarter and Month both set give Month; the AsIs flag never
    // decides, and all three clear also give AsIs.
    if (month)
        return LogNaming::Month;
    if (quarter)
        return LogNaming::Quarter;
    return LogNaming::AsIs;
}

void writeLogNaming(SettingsStore& store, LogNaming naming) {
    // Exactly one flag is written true, and readLogNaming maps it back to the same naming.
    store.write(keys::AsIs, naming == LogNaming::AsIs);
    store.write(keys::Quarter, naming == LogNaming::Quarter);
    store.write(keys::Month, naming == LogNaming::Month);
}

namespace {

using G = GeneralSettings;

// Also the order of reading: a value the store cannot read stops the load there. The log naming
// comes first, so a failed save names its first flag.
constexpr GeneralRow Rows[] = {
    NamingRow{&G::logNaming, {"rbAsIs", "rbMonth", "rbQuarter"}},
    PathRow{keys::LogFile, &G::logFile, "Edit1"},
    PathRow{keys::AlarmFile, &G::alarmFile, "edAlarm"},
    FlagRow{keys::Automatic, &G::automatic, "rbAuto"},
    FlagRow{keys::Ask, &G::ask, "cbConfirmation"},
    NumberRow{keys::Minutes, &G::minutes, "nMinutes"},
    PathRow{keys::Mailer, &G::mailer, "edMail"},
    FlagRow{keys::Launch, &G::launch, "cbLaunch", &G::mailer},
    FlagRow{keys::Exit, &G::exit, "cbExit"},
    FlagRow{keys::Kill, &G::kill, "cbKill"},
    FlagRow{keys::Alarm, &G::alarm, "cbAlarm"},
    FlagRow{keys::Repeat, &G::repeat, "cbRepeat"},
    NumberRow{keys::Ras, &G::ras, "RASComboBox"},
    TextRow{keys::Count, &G::count, "edCount"},
    FlagRow{keys::SysTray, &G::sysTray, "cbSysTray"},
    FlagRow{keys::KeepDeleted, &G::keepDeleted, "cbKeepDeleted"},
    NumberRow{keys::KeepDeletedDays, &G::keepDeletedDays, "nKeepDays"},
    NumberRow{keys::KeepDeletedLimit, &G::keepDeletedLimitKB, "nKeepLimit"},
};

// Merges the lambdas into one visitor; std::visit then needs a lambda for every GeneralRow kind,
// or the call does not compile.
template <typename... Kinds>
struct Overloaded : Kinds... {
    using Kinds::operator()...;
};
template <typename... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

} // namespace

// A view of the static table, valid for the whole run.
std::span<const GeneralRow> generalSettingRows() {
    return Rows;
}

Status ReadGeneralSettings(GeneralSettings& s) {
    return withStore([&](SettingsStore& store) {
        for (const GeneralRow& row : Rows)
            std::visit(Overloaded{
                           [&](const FlagRow& r) {
                               // For the launch row: with no Launch key stored, launch is whether
                               // mailer, filled by the row before it, is non-empty; a stored key
                               // wins either way.
                               s.*r.field = r.unstoredFollows && !chosen(store, r.key)
                                                ? !(s.*r.unstoredFollows).isEmpty()
                                                : store.read(r.key);
                           },
                           [&](const NumberRow& r) { s.*r.field = store.read(r.key); },
                           [&](const PathRow& r) { s.*r.field = path(store.read(r.key)); },
                           [&](const TextRow& r) { s.*r.field = store.read(r.key); },
                           [](const NamingRow&) {}, // read with the accounts
                       },
                       row);
    });
}

Status SaveGeneralSettings(const GeneralSettings& s) {
    return withStore([&](SettingsStore& store) {
        // Rows are written in table order; a SettingsError at one row leaves the later rows
        // unwritten.
        for (const GeneralRow& row : Rows)
            std::visit(Overloaded{
                           [&](const FlagRow& r) { store.write(r.key, s.*r.field); },
                           [&](const NumberRow& r) { store.write(r.key, s.*r.field); },
                           [&](const PathRow& r) { store.write(r.key, text(s.*r.field)); },
                           [&](const TextRow& r) { store.write(r.key, s.*r.field); },
                           [&](const NamingRow& r) { writeLogNaming(store, s.*r.field); },
                       },
                       row);
    });
}

Status readStartupValues(StartupValues& v) {
    return withStore([&](SettingsStore& store) {
        v.sysTray = store.read(keys::SysTray);
        v.automatic = store.read(keys::Automatic);
        v.minutes = store.read(keys::Minutes);
        // which is the stored mailbox number, taken here along with the other startup values.
        v.which = store.read(keys::Which);
        v.ras = store.read(keys::Ras);
    });
}

Status writeAutomaticMode(GeneralSettings& settings, bool automatic) {
    // The live copy follows the command even when the write fails; the returned Status reports
    // only the store.
    Status status = withStore([&](SettingsStore& store) { store.write(keys::Automatic, automatic); });
    settings.automatic = automatic;
    return status;
}

Status readStoredLogFile(QString& logFile) {
    return withStore([&](SettingsStore& store) { logFile = path(store.read(keys::LogFile)); });
}

Status readPoints(int& points) {
    return withStore([&](SettingsStore& store) { points = store.read(keys::Points); });
}

Status writePoints(int points) {
    return withStore([&](SettingsStore& store) { store.write(keys::Points, points); });
}

Status readColumnWidths(std::string_view section, int columns, std::vector<int>& widths) {
    // Fallbacks are filled first, so a failure part way leaves the unread columns at
    // ColumnFallback; a negative count gives an empty vector and no reads.
    widths.assign(static_cast<size_t>(std::max(columns, 0)), keys::ColumnFallback);
    return withStore([&](SettingsStore& store) {
        for (int c = 0; c < columns; ++c)
            widths[static_cast<size_t>(c)] =
                store.ReadInteger(section, numberedName(keys::ColumnPrefix, c), keys::ColumnFallback);
    });
}

Status saveColumnWidths(std::string_view section, const std::vector<int>& widths) {
    return withStore([&](SettingsStore& store) {
        // Keys are numbered from 0, as readColumnWidths reads them.
        for (size_t c = 0; c < widths.size(); ++c)
            store.WriteInteger(section, numberedName(keys::ColumnPrefix, static_cast<int>(c)), widths[c]);
    });
}

void addToCount(GeneralSettings& settings, long long deleted) {
    settings.count = addToDecimalCount(settings.count, deleted);
}

QString namedLogFile(const QString& current, LogNaming naming, const QDate& today) {
    QString name;
    switch (naming) {
    case LogNaming::AsIs:
        return current;
    case LogNaming::Month:
        // The month abbreviation comes from the default QLocale, so the name follows that locale's
        // language.
        name = QLocale().toString(today, QStringLiteral("MMMyy")) + ".txt";
        break;
    case LogNaming::Quarter:
        // (month-1)/3+1 maps months 1-3 to 1, 4-6 to 2, and so on; month 8 gives 7/3+1 = 3, so the
        // name starts with Q3_.
        name = QStringLiteral("Q%1_").arg((today.month() - 1) / 3 + 1) +
               QLocale().toString(today, QStringLiteral("yy")) + ".txt";
        break;
    }
    // With no '/', cut is -1 and left(0) is empty, so the name stands alone; "/var/log/spam.txt"
    // keeps "/var/log/".
    qsizetype cut = current.lastIndexOf('/');
#ifdef Q_OS_WIN
    // On Windows a backslash or a drive colon also ends the folder, whichever comes last;
    // "C:log.txt" keeps "C:".
    cut = std::max({cut, current.lastIndexOf('\\'), current.lastIndexOf(':')});
#endif
    return current.left(cut + 1) + name;
}

} // namespace veltrane
