#include "settings/settingsstore.h"

#include "base/number.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

namespace veltrane {

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string bytes(const QString& text) {
    return text.toUtf8().toStdString();
}

// The first entry spelled exactly as asked, else the first that differs only in letter case.
QString findSpelling(const QStringList& names, const QString& wanted) {
    if (names.contains(wanted))
        return wanted;
    for (const QString& name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

// Whether Qt could read the whole store file. What it made of a damaged file is still read, but
// writing would replace the user's file with that fraction of it. Qt reads a file once and hands
// its reading, without the error, to later accesses until the file changes; the verdict is kept
// as long as that reading.
bool readWhole(QSettings& settings, const QString& location) {
    struct Verdict {
        qint64 size = -1;
        QDateTime modified;
        bool readable = true;
    };
    static std::mutex mutex;
    static std::map<QString, Verdict> verdicts;

    const QFileInfo info(location);
    // With an application object Qt reads the file at the first question, not when made.
    (void)settings.childGroups();
    const QSettings::Status status = settings.status();
    // A folder in the file's place is no file to lose; its writes fail as any refused write does.
    const bool readable = status == QSettings::NoError || (status == QSettings::AccessError && !info.isFile());
    const std::lock_guard lock(mutex);
    Verdict& verdict = verdicts[location];
    const bool sameFile = verdict.size == info.size() && verdict.modified == info.lastModified();
    if (readable && sameFile && !verdict.readable)
        return false;
    verdict = Verdict{info.size(), info.lastModified(), readable};
    return readable;
}

} // namespace

QString settingsLocation() {
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvell\\Veltrane\\10");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quorvell/Veltrane.conf";
#endif
}

std::optional<int> parseStoredInteger(std::string_view text) {
    return parseWindowsInteger32(text);
}

SettingsStore::SettingsStore() : SettingsStore(settingsLocation()) {}

SettingsStore::SettingsStore(const QString& location) : location_(location) {
#ifdef Q_OS_WIN
    if (location.startsWith("HKEY_", Qt::CaseInsensitive)) {
        isFile_ = false;
        settings_ = std::make_unique<QSettings>(location, QSettings::NativeFormat);
        return;
    }
#endif
    folderMade_ = QDir().mkpath(QFileInfo(location).absolutePath());
    if (folderMade_ && !QFileInfo::exists(location)) {
        // Made here, before the first write, so the enciphered passwords are never readable by
        // others; later saves replace the file and keep its permissions.
        QFile file(location);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly))
            file.close();
    }
    settings_ = std::make_unique<QSettings>(location, QSettings::IniFormat);
    readable_ = readWhole(*settings_, location);
}

SettingsStore::~SettingsStore() {
    (void)close();
}

std::optional<QString> SettingsStore::existingGroup(std::string_view section) const {
    const QString wanted = qtext(section);
    // In an INI file the section [General] holds the top-level keys.
    if (isFile_ && wanted.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return QString();
    const QString found = findSpelling(settings_->childGroups(), wanted);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QStringList SettingsStore::keysOf(const QString& group) const {
    if (group.isEmpty())
        return settings_->childKeys();
    settings_->beginGroup(group);
    QStringList keys = settings_->childKeys();
    settings_->endGroup();
    return keys;
}

std::string SettingsStore::ReadString(std::string_view section, std::string_view name,
                                      std::string_view fallback) const {
    if (!settings_)
        return std::string(fallback);
    const std::optional<QString> group = existingGroup(section);
    if (!group)
        return std::string(fallback);
    const QString key = findSpelling(keysOf(*group), qtext(name));
    if (key.isEmpty())
        return std::string(fallback);
    const QVariant value = settings_->value(group->isEmpty() ? key : *group + "/" + key);
    switch (value.typeId()) {
    case QMetaType::QString:
        return bytes(value.toString());
    case QMetaType::QStringList:
        // A hand-edited line with an unquoted comma; the file held one text.
        return bytes(value.toStringList().join(", "));
    default:
        throw SettingsError("Invalid data type for '" + std::string(name) + "' in the settings file " +
                            QDir::toNativeSeparators(location_).toStdString());
    }
}

int SettingsStore::ReadInteger(std::string_view section, std::string_view name, int fallback) const {
    const std::string text = ReadString(section, name, {});
    return parseStoredInteger(text).value_or(fallback);
}

bool SettingsStore::ReadBool(std::string_view section, std::string_view name, bool fallback) const {
    return ReadInteger(section, name, fallback ? 1 : 0) != 0;
}

void SettingsStore::WriteString(std::string_view section, std::string_view name, std::string_view text) {
    if (!settings_)
        return;
    if (firstName_.empty()) {
        firstSection_ = std::string(section);
        firstName_ = std::string(name);
    }
    if (!readable_)
        return;
    const QString group = existingGroup(section).value_or(qtext(section));
    const QString prefix = group.isEmpty() ? QString() : group + "/";
    // Keep a single spelling of the name, the one already stored if there is one.
    const QString wanted = qtext(name);
    QString key;
    const QStringList existing = keysOf(group);
    if (existing.contains(wanted))
        key = wanted;
    for (const QString& other : existing) {
        if (other.compare(wanted, Qt::CaseInsensitive) != 0 || other == key)
            continue;
        if (key.isEmpty())
            key = other;
        else
            settings_->remove(prefix + other);
    }
    if (key.isEmpty())
        key = wanted;
    settings_->setValue(prefix + key, qtext(text));
}

void SettingsStore::WriteInteger(std::string_view section, std::string_view name, int value) {
    WriteString(section, name, std::to_string(value));
}

void SettingsStore::WriteBool(std::string_view section, std::string_view name, bool value) {
    WriteString(section, name, value ? "1" : "0");
}

Status SettingsStore::close() {
    if (!settings_)
        return Status::success();
    if (readable_)
        settings_->sync();
    const QSettings::Status status = settings_->status();
    settings_.reset();
    const bool wrote = !firstName_.empty();
    const std::string section = firstSection_;
    const std::string name = firstName_;
    firstSection_.clear();
    firstName_.clear();
    if (!wrote)
        return Status::success();
    if (!folderMade_)
        return Status::failure("Failed to create key " + section);
    if (!readable_)
        return Status::failure("The settings file " + QDir::toNativeSeparators(location_).toStdString() +
                               " could not be read and is left unchanged: '" + name + "' was not saved");
    if (status != QSettings::NoError)
        return Status::failure("Failed to set data for '" + name + "'");
    if (isFile_) {
        QFile file(location_);
        constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;
        if (file.permissions() & others)
            file.setPermissions(OwnerOnly);
    }
    return Status::success();
}

} // namespace veltrane
