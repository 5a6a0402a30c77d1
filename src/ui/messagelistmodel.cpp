/*
 * Serves the message entries to the views as a four-column table and holds back change notices.
 * entries_ is read by reference. shown_ counts the rows the views have been told of. rowAppended,
 * rowChanged and rowsChanged only note the work and start a single-shot timer; when it fires,
 * flush() emits one dataChanged for the changed range of rows already shown and one insertion
 * covering every new row. listCleared resets at once and drops every cache. MessageListSorter
 * sorts through lessThan, which builds one SortKey per row and column on first use. Dates are read
 * by quickDateOf against the locale's numeric formats, parsed once into DateFields, and fall back
 * to the locale's parser and then ParseMailDate.
 */
#include "ui/messagelistmodel.h"

#include "message/datetext.h"
#include "message/headers.h"
#include "ui/pictures.h"
#include "ui/uitext.h"

#include <QLocale>
#include <QPixmap>
#include <algorithm>
#include <limits>

namespace veltrane {

namespace {
// Built once on first use; a transparent 16x16 picture.
const QIcon& blankIcon() {
    static const QIcon icon = [] {
        QPixmap empty(16, 16);
        empty.fill(Qt::transparent);
        return QIcon(empty);
    }();
    return icon;
}

// Changes are held back this long at most: about one repaint, so a fast listing reaches the views
// in a few hundred batches however many rows it brings.
constexpr int FlushDelayMs = 25;
} // namespace

MessageListModel::MessageListModel(const std::vector<MessageEntry>& entries, QObject* parent)
    : QAbstractTableModel(parent), entries_(entries), shown_(static_cast<int>(entries.size())) {
    // Single shot and started only when idle, so the delay runs from the first change held back:
    // at most one flush per 25 ms however many changes arrive.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushDelayMs);
    connect(&flushTimer_, &QTimer::timeout, this, &MessageListModel::flush);
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    // shown_, not entries_.size(): rows appended since the last flush stay invisible until flush()
    // announces them.
    return parent.isValid() ? 0 : shown_;
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // Rows past shown_ are not announced yet; rows past entries_.size() can be asked for when the
    // entries shrank before a flush.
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
        // A mark outside the icon range gets the blank picture, the same as an unmarked row.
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
            return sortKey(index.row(), Size).number;
        case Date:
            // Unlike Size, the date here is parsed again on every call rather than taken from the
            // key cache.
            return dateOf(index.row());
        default:
            return {};
        }
    default:
        return {};
    }
}

QString MessageListModel::markTip(int row) const {
    // Only deletion, question, known-spammer and exception marks get a tip; any other mark returns
    // an empty string. reasons_ is asked only here, and each reason is trimmed and put on its own
    // line.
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

// The fields of a date format, or nothing when it has one that is no plain number (month names,
// quoted text, fractions of a second, zones).
std::optional<std::vector<MessageListModel::DateField>> MessageListModel::dateFieldsOf(const QString& format) {
    // For example, "dd/MM/yyyy h:mm AP" gives d(2), "/", M(2), "/", y(4), " ", h(1), ":", m(2), "
    // ", A.
    std::vector<DateField> fields;
    // AM/PM anywhere in the format makes every h a 12-hour field; without it, h is read as H.
    const bool twelveHours = format.contains(QLatin1Char('A'), Qt::CaseInsensitive);
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        // Counts how many times the same letter repeats, so each run becomes one field.
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        // MMM and MMMM are month names, read as N from the locale's names.
        if (c == QLatin1Char('M') && (run == 3 || run == 4)) {
            fields.push_back({QLatin1Char('N'), 0, {}});
        } else if (QStringLiteral("dMyhHms").contains(c)) {
            // Runs longer than two are refused, except yyyy; yy is refused too, because it carries
            // no century.
            if (run > 2 && !(c == QLatin1Char('y') && run == 4))
                return std::nullopt;
            if (c == QLatin1Char('y') && run != 4)
                return std::nullopt;
            QChar kind = c == QLatin1Char('h') && !twelveHours ? QLatin1Char('H') : c;
            fields.push_back({kind, static_cast<int>(run), {}});
        } else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            // Only "AP" or "ap" (in either case) is accepted; an A followed by anything else, or
            // at the end, is refused.
            if (i + 1 >= format.size() || (format[i + 1] != QLatin1Char('P') && format[i + 1] != QLatin1Char('p')))
                return std::nullopt;
            fields.push_back({QLatin1Char('A'), 2, {}});
            run = 2;
        } else if ((c.isLetter() && c.unicode() < 128) || c == QLatin1Char('\'')) {
            return std::nullopt; // other fields, or quoted text
        } else {
            // Any other character stands for itself, letters of other scripts included.
            fields.push_back({QChar(), static_cast<int>(run), QString(run, c)});
        }
        i += run;
    }
    return fields;
}

std::optional<std::pair<QDate, QTime>> MessageListModel::quickDateOf(const QString& text) const {
    // Built on the first call and kept; listCleared drops it so that new regional settings are
    // read.
    if (!dateReading_) {
        DateReading reading;
        const auto full = dateFieldsOf(shortDateFormat() + QLatin1Char(' ') + longTimeFormat());
        const auto dateOnly = dateFieldsOf(shortDateFormat());
        // Both formats must be readable. Otherwise formats stay empty and every call returns
        // nothing at once, leaving each date to the locale parser.
        if (full && dateOnly) {
            reading.formats[0] = *full;
            reading.formats[1] = *dateOnly;
        }
        const QLocale locale;
        reading.am = locale.amText();
        reading.pm = locale.pmText();
        // Short and long names, in both formatted and standalone forms; duplicates are harmless.
        for (int month = 1; month <= 12; ++month)
            for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat})
                for (const QString& name : {locale.monthName(month, type), locale.standaloneMonthName(month, type)})
                    if (!name.isEmpty())
                        reading.monthNames.emplace_back(name, month);
        // Longest first, so a long name like "September" is matched before its short form "Sep"
        // and the whole name is consumed; the stable sort keeps the order of names of equal
        // length.
        std::stable_sort(reading.monthNames.begin(), reading.monthNames.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        dateReading_ = std::move(reading);
    }
    const DateReading& reading = *dateReading_;
    // Date and time is tried first, then date alone; the first format that reads the whole text
    // wins.
    for (const std::vector<DateField>& fields : reading.formats) {
        if (fields.empty())
            return std::nullopt;
        // Values are indexed by field letter and start at zero, so a date-only text gets 00:00:00.
        int values[128] = {};
        auto slot = [&values](char field) -> int& { return values[static_cast<unsigned char>(field)]; };
        int pm = -1;
        qsizetype at = 0;
        bool read = true;
        for (const DateField& field : fields) {
            if (field.kind.isNull()) {
                // The literal must match exactly; a mismatch ends this format at the break below.
                read = QStringView(text).mid(at).startsWith(field.literal);
                at += field.literal.size();
            } else if (field.kind == QLatin1Char('A')) {
                const QStringView rest = QStringView(text).mid(at);
                // AM/PM text matches without regard to case; an empty AM or PM text never matches.
                if (!reading.am.isEmpty() && rest.startsWith(reading.am, Qt::CaseInsensitive)) {
                    pm = 0;
                    at += reading.am.size();
                } else if (!reading.pm.isEmpty() && rest.startsWith(reading.pm, Qt::CaseInsensitive)) {
                    pm = 1;
                    at += reading.pm.size();
                } else {
                    read = false;
                }
            } else if (field.kind == QLatin1Char('N')) {
                const QStringView rest = QStringView(text).mid(at);
                const auto name = std::find_if(reading.monthNames.begin(), reading.monthNames.end(),
                                               [rest](const auto& n) { return rest.startsWith(n.first); });
                read = name != reading.monthNames.end();
                if (read) {
                    slot('M') = name->second;
                    at += name->first.size();
                }
            } else {
                // Takes up to 4 digits for years and 2 otherwise, and needs at least the field's
                // width: d reads "7" or "17", but dd needs two digits.
                const int most = field.width == 4 ? 4 : 2;
                int value = 0, digits = 0;
                while (digits < most && at < text.size() && text[at] >= QLatin1Char('0') &&
                       text[at] <= QLatin1Char('9')) {
                    value = value * 10 + (text[at].unicode() - '0');
                    ++digits;
                    ++at;
                }
                read = digits >= field.width;
                values[field.kind.unicode() & 127] = value;
            }
            if (!read)
                break;
        }
        // A format that stops early, or leaves text over, passes to the next one. A date-only text
        // fails the first format at the space, then matches the second.
        if (!read || at != text.size())
            continue;
        int hour = slot('H');
        if (pm >= 0) {
            // 12-hour reading: 12 AM gives hour 0, 12 PM gives 12, and 1 PM gives 13.
            if (slot('h') < 1 || slot('h') > 12)
                return std::nullopt;
            hour = slot('h') % 12 + (pm == 1 ? 12 : 0);
        }
        // A text that fits the format but is no real date, such as 31/02, returns nothing rather
        // than trying the next format.
        const QDate date(slot('y'), slot('M'), slot('d'));
        const QTime time(hour, slot('m'), slot('s'));
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return std::pair{date, time};
    }
    return std::nullopt;
}

// Dates are shown as the locale writes them, or as the header had them when they could not be read.
QDateTime MessageListModel::dateOf(int row) const {
    // Tried in order: the quick reader, the locale's date-and-time parse, the locale's date alone
    // at midnight, and then ParseMailDate on the raw entry string.
    const QString text = shownText(entries_[static_cast<size_t>(row)].date);
    if (const auto quick = quickDateOf(text))
        return QDateTime(quick->first, quick->second);
    const QLocale locale;
    QDateTime when = locale.toDateTime(text, shortDateFormat() + QLatin1Char(' ') + longTimeFormat());
    if (!when.isValid())
        when = QDateTime(locale.toDate(text, shortDateFormat()), QTime(0, 0));
    if (!when.isValid())
        when = ParseMailDate(entries_[static_cast<size_t>(row)].date).dateTime;
    return when;
}

const MessageListModel::SortKey& MessageListModel::sortKey(int row, int column) const {
    // Each column's key vector grows lazily to the entry count; new rows get keys that are not
    // ready. listCleared frees them all.
    std::vector<SortKey>& keys = sortKeys_[static_cast<size_t>(column)];
    if (keys.size() < entries_.size())
        keys.resize(entries_.size());
    SortKey& key = keys[static_cast<size_t>(row)];
    // A ready key is never rebuilt; changed strings must go through listCleared.
    if (key.ready)
        return key;
    const MessageEntry& e = entries_[static_cast<size_t>(row)];
    switch (column) {
    case Subject:
        key.text = shownText(e.subject).toCaseFolded();
        break;
    case Sender:
        key.text = shownText(e.sender).toCaseFolded();
        break;
    case Size:
        // Size text that is not a number sorts as 0.
        key.number = QString::fromStdString(e.size).toLongLong();
        break;
    case Date: {
        // By the local clock, as two local times compare: asking the zone for every row would
        // have the C library look at the zone file each time.
        std::optional<std::pair<QDate, QTime>> local = quickDateOf(shownText(e.date));
        if (!local) {
            QDateTime when = dateOf(row);
            // Times carrying another time spec, such as a zone from ParseMailDate, are turned into
            // local time so that every key compares on the same clock.
            if (when.isValid() && when.timeSpec() != Qt::LocalTime)
                when = when.toLocalTime();
            if (when.isValid())
                local = std::pair{when.date(), when.time()};
        }
        key.valid = local.has_value();
        // Day number times 86,400,000 plus the milliseconds of the day; a Julian day near
        // 2,460,000 gives about 2.1e14, well within qint64.
        key.number = local ? local->first.toJulianDay() * 86400000 + local->second.msecsSinceStartOfDay() : 0;
        break;
    }
    default:
        break;
    }
    key.ready = true;
    return key;
}

bool MessageListModel::lessThan(int leftRow, int rightRow, int column) const {
    // Any index out of range answers false, so neither row counts as less.
    if (column < 0 || column >= ColumnCount || leftRow < 0 || rightRow < 0 ||
        static_cast<size_t>(std::max(leftRow, rightRow)) >= entries_.size())
        return false;
    const SortKey& left = sortKey(leftRow, column);
    const SortKey& right = sortKey(rightRow, column);
    if (column == Subject || column == Sender)
        return left.text.compare(right.text) < 0;
    // Only a date key can be invalid; size keys keep valid at true.
    if (left.valid != right.valid)
        return !left.valid; // a date that cannot be read goes first, as an invalid date does
    return left.number < right.number;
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
    // The reset tells the views everything, so any notice still held back is dropped.
    flushTimer_.stop();
    beginResetModel();
    for (std::vector<SortKey>& keys : sortKeys_)
        std::vector<SortKey>().swap(keys);
    dateReading_.reset(); // the regional settings may have changed too
    // After the reset, every current entry counts as announced.
    shown_ = static_cast<int>(entries_.size());
    dirtyFirst_ = 0;
    dirtyLast_ = -1;
    endResetModel();
}

// The row number is not needed: flush() finds new rows by comparing the entry count with shown_.
void MessageListModel::rowAppended(int) {
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void MessageListModel::rowChanged(int row) {
    markDirty(row, row);
}

void MessageListModel::rowsChanged() {
    // The maximum is cut down to the last shown row in markDirty.
    markDirty(0, std::numeric_limits<int>::max());
}

void MessageListModel::markDirty(int first, int last) {
    // Rows the views have not been told of yet are read afresh when they are.
    last = std::min(last, shown_ - 1);
    if (first > last)
        return;
    // An empty range starts afresh; otherwise it widens. Rows 5 and then 40 give 5..40, and every
    // row between them is repainted.
    dirtyFirst_ = dirtyFirst_ > dirtyLast_ ? first : std::min(dirtyFirst_, first);
    dirtyLast_ = std::max(dirtyLast_, last);
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void MessageListModel::flush() {
    flushTimer_.stop();
    const int count = static_cast<int>(entries_.size());
    // Fewer entries than announced rows means the views hold rows that are gone.
    if (count < shown_) {
        // Rows went away without a word: nothing the views hold can be trusted.
        listCleared();
        return;
    }
    // Marks first, of the rows the views already have: the new rows are read afresh anyway.
    const int first = std::max(dirtyFirst_, 0);
    // Cut to shown_ again as a guard, although markDirty already keeps the range below it.
    const int last = std::min(dirtyLast_, shown_ - 1);
    dirtyFirst_ = 0;
    dirtyLast_ = -1;
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1), {Qt::DecorationRole});
    if (count > shown_) {
        // One insertion covers every row appended since the last flush.
        beginInsertRows({}, shown_, count - 1);
        shown_ = count;
        endInsertRows();
    }
}

void MessageListSorter::setSourceModel(QAbstractItemModel* model) {
    // When the source is not a MessageListModel, list_ is null and the proxy's own comparison is
    // used.
    list_ = qobject_cast<const MessageListModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

bool MessageListSorter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (!list_)
        return QSortFilterProxyModel::lessThan(left, right);
    // The proxy hands in source indexes, so these rows are message rows; left.column() is the
    // column being sorted.
    return list_->lessThan(left.row(), right.row(), left.column());
}

} // namespace veltrane
