/*
 * Formats moments for display in the default locale. shortDateFormat widens two-digit years
 * through fix2000, longTimeFormat strips the zone letters, and dateTimeText joins the date and the
 * time.
 */
#include "message/datetext.h"

#include <QLocale>

namespace veltrane {

QString fix2000(const QString& format) {
    if (format.contains("yyyy"))
        return format;
    // Only the first "yy" is doubled: in "M/d/yy" it stands at 4, and inserting "yy" there gives
    // "M/d/yyyy".
    const qsizetype at = format.indexOf("yy");
    if (at < 0)
        return format;
    QString fixed = format;
    fixed.insert(at, "yy");
    return fixed;
}

QString shortDateFormat() {
    return fix2000(QLocale().dateFormat(QLocale::ShortFormat));
}

QString longTimeFormat() {
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Drop the zone fields ("t", "tt", "ttt", "tttt") outside quoted literals.
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // The quote itself is still copied, and a 't' between quotes is kept as literal text.
        if (c == '\'')
            quoted = !quoted;
        if (!quoted && c == 't')
            continue;
        out += c;
    }
    return out.trimmed();
}

QString dateText(const QDate& date) {
    return QLocale().toString(date, shortDateFormat());
}

QString timeText(const QTime& time) {
    return QLocale().toString(time, longTimeFormat());
}

QString dateTimeText(const QDateTime& dateTime) {
    QString text = dateText(dateTime.date());
    if (dateTime.time() != QTime(0, 0))
        text += " " + timeText(dateTime.time());
    return text;
}

} // namespace veltrane
