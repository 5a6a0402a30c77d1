#include "ui/messagelistmodel.h"

#include "message/datetext.h"
#include "message/headers.h"
#include "ui/pictures.h"
#include "ui/uitext.h"

#include <QLocale>
#include <QPixmap>

namespace veltrane {

namespace {
const QIcon& blankIcon() {
    static const QIcon icon = [] {
        QPixmap empty(16, 16);
        empty.fill(Qt::transparent);
        return QIcon(empty);
    }();
    return icon;
}
} // namespace

MessageListModel::MessageListModel(const std::vector<MessageEntry>& entries, QObject* parent)
    : QAbstractTableModel(parent), entries_(entries), shown_(static_cast<int>(entries.size())) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_ || static_cast<size_t>(index.row()) >= entries_.size())
        return {};
    const MessageEntry& e = entries_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Subject:
            return shownText(e.subject);
        case Sender:
            return shownText(e.sender);
        case Size:
            return shownText(e.size);
        case Date:
            return shownText(e.date);
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() != Subject)
            return {};
        if (e.mark >= 0 && e.mark < Mark::IconCount)
            return MarkIcons()[static_cast<size_t>(e.mark)];
        return blankIcon(); // keeps the subjects of unmarked rows in line with the others
    case Qt::TextAlignmentRole:
        if (index.column() == Size)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        return QStringLiteral("Subject: %1\nSender: %2").arg(shownText(e.subject), shownText(e.sender));
    case MarkTipRole:
        return markTip(index.row());
    case SortRole:
        switch (index.column()) {
        case Subject:
            return shownText(e.subject).toCaseFolded();
        case Sender:
            return shownText(e.sender).toCaseFolded();
        case Size:
            return QString::fromStdString(e.size).toLongLong();
        case Date:
            return dateOf(index.row());
        default:
            return {};
        }
    default:
        return {};
    }
}

QString MessageListModel::markTip(int row) const {
    const MarkState mark = entries_[static_cast<size_t>(row)].mark;
    QString meaning;
    if (mark == Mark::Delete)
        meaning = QStringLiteral("Marked for deletion");
    else if (mark == Mark::Question)
        meaning = QStringLiteral("Questionable: look at it yourself (it is not deleted)");
    else if (mark == Mark::KnownSpammer)
        meaning = QStringLiteral("Known spammer: marked for deletion");
    else if (mark >= Mark::FirstException && mark <= Mark::LastException)
        meaning = QStringLiteral("Accepted by an exception rule (never deleted)");
    else
        return {};
    const std::vector<std::string> lines = reasons_ ? reasons_(row) : std::vector<std::string>{};
    if (lines.empty())
        return meaning + (mark == Mark::Delete ? QStringLiteral("\nNo rule matches: marked by hand") : QString());
    for (const std::string& line : lines)
        meaning += QLatin1Char('\n') + shownText(line).trimmed();
    return meaning;
}

// Dates are shown as the locale writes them, or as the header had them when they could not be read.
QDateTime MessageListModel::dateOf(int row) const {
    if (dates_.size() < entries_.size())
        dates_.resize(entries_.size());
    std::optional<QDateTime>& cached = dates_[static_cast<size_t>(row)];
    if (!cached) {
        const QString text = shownText(entries_[static_cast<size_t>(row)].date);
        const QLocale locale;
        QDateTime when = locale.toDateTime(text, shortDateFormat() + QLatin1Char(' ') + longTimeFormat());
        if (!when.isValid())
            when = QDateTime(locale.toDate(text, shortDateFormat()), QTime(0, 0));
        if (!when.isValid())
            when = ParseMailDate(entries_[static_cast<size_t>(row)].date).dateTime;
        cached = when;
    }
    return *cached;
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case Subject:
            return QStringLiteral("Subject");
        case Sender:
            return QStringLiteral("Sender");
        case Size:
            return QStringLiteral("Size");
        case Date:
            return QStringLiteral("Date");
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == Size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled; // never editable
}

void MessageListModel::listCleared() {
    beginResetModel();
    dates_.clear();
    shown_ = static_cast<int>(entries_.size());
    endResetModel();
}

void MessageListModel::rowAppended(int row) {
    const int last = static_cast<int>(entries_.size()) - 1;
    if (row < shown_ || last < shown_)
        return;
    beginInsertRows({}, shown_, last);
    shown_ = last + 1;
    endInsertRows();
}

void MessageListModel::rowsChanged() {
    if (static_cast<int>(entries_.size()) != shown_) {
        listCleared();
        return;
    }
    if (shown_ > 0)
        emit dataChanged(index(0, 0), index(shown_ - 1, ColumnCount - 1), {Qt::DecorationRole});
}

} // namespace veltrane
