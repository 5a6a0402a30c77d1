/*
 * Loads and saves a RuleBook as four list files and an options file in one folder, always taking
 * the lists in the order subject, header, sender, exceptions. readSettings records in book.unread
 * every file it did not get to. Savesettings checks that record so a file whose rules never
 * reached memory is not overwritten with what the book holds instead. A list holding a pattern
 * that does not compile is reported on reading and left untouched on saving.
 */
#include "rules/rulebook.h"

#include "rules/listfile.h"
#include "rules/ruleedits.h"

#include <QDir>
#include <algorithm>
#include <iterator>

namespace veltrane {

Status readSettings(RuleBook& book, const QString& folder) {
    const std::pair<RuleList*, QString> lists[] = {
        {&book.subject, RuleFile::Subject},
        {&book.header, RuleFile::Header},
        {&book.sender, RuleFile::Sender},
        {&book.exceptions, RuleFile::Exceptions},
    };
    // The record from an earlier reading is dropped first, so a reading that gets through every
    // file holds nothing back from saving.
    book.unread.clear();
    for (size_t i = 0; i < std::size(lists); ++i) {
        Status status = readListFile(folder + "/" + lists[i].second, *lists[i].first);
        if (!status.ok()) {
            // The failing file and every list after it are marked unread, and so are the options,
            // which are read only after all lists. Example: a failure on from.lst marks from.lst,
            // except.lst and veltrane.ini.
            for (size_t j = i; j < std::size(lists); ++j)
                book.unread.push_back(lists[j].second);
            book.unread.push_back(RuleFile::Options);
            return status;
        }
    }
    book.options = readRuleOptions(folder + "/" + RuleFile::Options);
    // A pattern that does not compile (a file edited by hand) only costs its own rule, which
    // matches nothing; the user hears where it is.
    for (const auto& [list, name] : lists)
        if (const auto damage = damagedPattern(*list))
            return Status::failure(QDir::toNativeSeparators(folder + "/" + name).toStdString() + ", " + *damage +
                                   ". That rule matches nothing, and the file is left as it is until the pattern "
                                   "is corrected.");
    return Status::success();
}

Status Savesettings(const RuleBook& book, const QString& folder, bool* writeFailed) {
    Status first = Status::success();
    Status firstUnread = Status::success();
    // Only the first write failure is kept; later ones are dropped.
    auto keep = [&first](Status status) {
        if (first.ok() && !status.ok())
            first = std::move(status);
    };
    auto unread = [&book](const QString& name) {
        return std::find(book.unread.begin(), book.unread.end(), name) != book.unread.end();
    };
    auto leftAlone = [&folder](const QString& name) {
        return Status::failure(QDir::toNativeSeparators(folder + "/" + name).toStdString() +
                               " was not read and is left unchanged");
    };
    const std::pair<const RuleList*, QString> lists[] = {
        {&book.subject, RuleFile::Subject},
        {&book.header, RuleFile::Header},
        {&book.sender, RuleFile::Sender},
        {&book.exceptions, RuleFile::Exceptions},
    };
    // Returns success so that keep ignores it; the note goes to firstUnread, which is returned
    // only when no write failed.
    auto unreadOnly = [&firstUnread, &leftAlone](const QString& name) {
        if (firstUnread.ok())
            firstUnread = leftAlone(name);
        return Status::success();
    };
    // A list holding a pattern that does not compile came so from its file: writing it back would
    // bury the rule the user has to correct, so the file stays as it is.
    auto damaged = [&firstUnread, &folder](const QString& name, const std::string& damage) {
        if (firstUnread.ok())
            firstUnread = Status::failure(QDir::toNativeSeparators(folder + "/" + name).toStdString() + ", " + damage +
                                          ": the file is left unchanged until the pattern is corrected");
        return Status::success();
    };
    for (const auto& [list, name] : lists) {
        if (unread(name)) {
            keep(unreadOnly(name));
        } else if (const auto damage = damagedPattern(*list)) {
            keep(damaged(name, *damage));
        } else {
            keep(writeListFile(folder + "/" + name, *list));
        }
    }
    keep(unread(RuleFile::Options) ? unreadOnly(RuleFile::Options)
                                   : writeRuleOptions(folder + "/" + RuleFile::Options, book.options));
    if (writeFailed)
        *writeFailed = !first.ok();
    // A write failure outranks a file left alone, and writeFailed lets the caller tell which of
    // the two came back.
    return first.ok() ? firstUnread : first;
}

} // namespace veltrane
