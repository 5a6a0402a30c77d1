#include "rules/rulebook.h"

#include "rules/listfile.h"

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
    book.unread.clear();
    for (size_t i = 0; i < std::size(lists); ++i) {
        Status status = readListFile(folder + "/" + lists[i].second, *lists[i].first);
        if (!status.ok()) {
            for (size_t j = i; j < std::size(lists); ++j)
                book.unread.push_back(lists[j].second);
            book.unread.push_back(RuleFile::Options);
            return status;
        }
    }
    book.options = readRuleOptions(folder + "/" + RuleFile::Options);
    return Status::success();
}

Status Savesettings(const RuleBook& book, const QString& folder, bool* writeFailed) {
    Status first = Status::success();
    Status firstUnread = Status::success();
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
    auto unreadOnly = [&firstUnread, &leftAlone](const QString& name) {
        if (firstUnread.ok())
            firstUnread = leftAlone(name);
        return Status::success();
    };
    for (const auto& [list, name] : lists)
        keep(unread(name) ? unreadOnly(name) : writeListFile(folder + "/" + name, *list));
    keep(unread(RuleFile::Options) ? unreadOnly(RuleFile::Options)
                                   : writeRuleOptions(folder + "/" + RuleFile::Options, book.options));
    if (writeFailed)
        *writeFailed = !first.ok();
    return first.ok() ? firstUnread : first;
}

} // namespace veltrane
