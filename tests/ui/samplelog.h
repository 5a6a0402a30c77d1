/*
 * Builds a synthetic activity log with CRLF line ends from a fixed seed, so equal arguments always
 * give equal text. Days run oldest first up to `last`. On each day, checks happen at uneven hours,
 * with one line per mailbox per check. Now and then an error line takes the place of a check line.
 * Each check is followed by one DELETE SPAM block for each spam message, and an automatic-mode
 * line is added every ninth day.
 */
#pragma once

#include "activity/activitylog.h"

#include <QDateTime>
#include <string>

namespace veltrane::test {

// An activity log as the program writes it: checks of three mailboxes every few hours over the
// days before `last`, deletion runs of spam from a dozen senders, now and then an error.
inline std::string sampleActivityLog(const QDate& last, int days) {
    const char* const mailboxes[] = {"anna", "tom.berg", "family"};
    // The servers are indexed in parallel with the mailboxes.
    const char* const servers[] = {"pop.home.example", "mail.work.example", "pop.home.example"};
    const char* const senders[] = {
        "offers@bulkmail.example",    "winner@prizes.example", "deals@cheap-pills.example", "news@cheap-pills.example",
        "alert@secure-login.example", "sales@watches.example", "info@bulkmail.example",     "promo@prizes.example",
        "hello@dating.example",       "bonus@casino.example",  "vip@casino.example",        "team@loans.example"};
    std::string log;
    unsigned seed = 7;
    // A linear congruential step that relies on unsigned wraparound; the low 8 bits are dropped,
    // and the result lies in [0, range).
    const auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int d = days - 1; d >= 0; --d) {
        const QDate day = last.addDays(-d);
        // Checks run from 7 o'clock, 2 to 4 hours apart, while the hour stays below 23.
        for (int hour = 7; hour < 23; hour += 2 + static_cast<int>(next(3))) {
            for (int m = 0; m < 3; ++m) {
                const QDateTime at(day, QTime(hour, static_cast<int>(next(60))));
                const std::string stamp = LogTimeStamp(at);
                // Qt numbers Saturday and Sunday 6 and 7, so weekends get 0–2 spam messages
                // instead of 0–5.
                const unsigned spam = next(day.dayOfWeek() >= 6 ? 3 : 6);
                // The message count is never below the spam count; checks after 16 o'clock can add
                // up to 6 more instead of 3.
                const unsigned count = spam + next(4 + (hour > 16 ? 3 : 0));
                // About one draw in 40 produces an error line instead of a check with its
                // deletions.
                if (next(40) == 0) {
                    log += "ERROR Connection timed out FOR " + std::string(mailboxes[m]) + " ON " + servers[m] +
                           " AT " + stamp + "\r\n";
                    continue;
                }
                log += "MAIL CHECK " + std::to_string(count) + " msg(s) for \"" + mailboxes[m] + "\" on server " +
                       servers[m] + " at " + stamp + "\r\n";
                for (unsigned s = 0; s < spam; ++s) {
                    // Half the time only the first five senders can be drawn, so those appear more
                    // often.
                    const char* sender = senders[next(next(2) ? 12 : 5)];
                    log += "DELETE SPAM on " + stamp + "\r\n   Server:  " + servers[m] + " Mailbox: " + mailboxes[m] +
                           "\r\n   Subject: Special offer " + std::to_string(next(900)) + "\r\n   Sender:  " + sender +
                           "\r\n   Size:    " + std::to_string(1200 + next(40000)) +
                           "  Date: " + LogTimeStamp(at.addSecs(-600)).substr(4) + "\r\n";
                }
            }
        }
        // d is 0 on the last day, so that day always gets the line.
        if (d % 9 == 0)
            log += "Automatic mode enabled at " + LogTimeStamp(QDateTime(day, QTime(6, 0))) + "\r\n";
    }
    return log;
}

} // namespace veltrane::test
