// The unattended check: the countdown's tick, the run over all mailboxes and the alarm.
#include "base/datafolder.h"
#include "base/messageboxes.h"
#include "base/text.h"
#include "mail/mainmodel.h"
#include "message/datetext.h"

#include <QFileInfo>
#include <QLocale>
#include <limits>

namespace veltrane {

namespace {

std::string countdownCaption(int minutes) {
    return "Veltrane - next e-mail check in " + std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s");
}

// The time of day in the user's format, with the date when it is not today.
std::string momentText(const QDateTime& moment, const QDateTime& now) {
    const QDateTime local = moment.toLocalTime();
    return (local.date() == now.toLocalTime().date() ? timeText(local.time()) : dateTimeText(local)).toStdString();
}

} // namespace

std::string MainModel::nextLoginText() const {
    const Pop3Settings& pop = client_.settings();
    if (IsBlank(pop.server) || IsBlank(pop.userName))
        return {};
    const std::optional<QDateTime> next =
        serverMemory_.nextLogin(ServerFor(pop.server, pop.defaultPort, pop.security), pop.userName);
    return next ? momentText(*next, clock_.now()) : std::string();
}

std::optional<std::string> MainModel::loginWaitNote() const {
    const std::string next = nextLoginText();
    if (next.empty())
        return std::nullopt;
    return "Mailbox " + std::to_string(CurrentMailbox) + " (" + client_.settings().userName +
           ") waits: its server allows the next login at " + next;
}

void MainModel::announce(const std::string& caption) {
    view_.setCaption(caption);
    view_.setTitleLabel(caption);
    view_.setTrayHint(caption);
}

Status MainModel::applyListedMailbox() {
    return listedMailbox_ > 0 && !entries_.empty() ? applyMailbox(listedMailbox_) : Status::success();
}

void MainModel::tmCheckForMailTimer() {
    if (MinutesLeft > std::numeric_limits<int>::min())
        --MinutesLeft;
    UpdateAutomaticCaptions(settings_.automatic, settings_.minutes);
    AutomaticRun = true;
    CheckAllMailBoxes();
    AutomaticRun = false;
    const std::string caption = view_.caption();
    view_.setTitleLabel(caption);
    view_.setTrayHint(caption);
    // The countdown goes on only while the automatic mode is on: a run never switches it on.
    view_.setCheckTriggerEnabled(settings_.automatic);
}

void MainModel::CheckAllMailBoxes() {
    if (MinutesLeft > 0) {
        view_.setCaption(countdownCaption(MinutesLeft));
        return;
    }
    // A command waiting for the network (a check, "Why", a quick-add dialog) owns the list; the
    // run waits for the next tick rather than pull the rows from under it.
    Operation operation(*this, Operation::Starter::Timer);
    if (!operation.acquired())
        return;
    view_.setCheckTriggerEnabled(false);
    bool found = false;
    // The mailboxes left for a later run because their servers want more time between logins.
    std::string waiting;
    auto leave = [&](const std::string& note) {
        waiting += (waiting.empty() ? "" : "; ") + note;
        view_.setStatusText(note);
    };
    for (int n = 1; n <= MailboxAccountsView::Count; ++n) {
        CurrentMailbox = n;
        if (Status applied = applyMailbox(n); !applied.ok()) {
            // An account that cannot be read is that mailbox's failure; the others still get checked.
            if (view_.mainWindowVisible()) {
                view_.messageBoxes().error(applied.error());
                return;
            }
            continue;
        }
        const std::string user = client_.settings().userName;
        if (IsBlank(client_.settings().server) || IsBlank(user))
            continue;
        // Logging in before the server's delay is through would only be refused.
        if (const std::optional<std::string> note = loginWaitNote()) {
            leave(*note);
            continue;
        }
        announce("Veltrane - Now checking e-mail for " + user);

        if (!runCheck(operation) && !failureSwallowed_)
            return; // shown in a box: the run ends here, and the next tick starts again from mailbox 1
        if (settings_.kill) {
            // Nothing marked is nothing to delete; a deletion that fails ends the run (its box is shown).
            // A server that wants time between logins would refuse the deletion's own login right
            // after the check's: its marked messages stay for a later run.
            if (markedCount() > 0) {
                if (const std::optional<std::string> note = loginWaitNote()) {
                    const auto marked = static_cast<long long>(markedCount());
                    leave(*note + "; " + std::to_string(marked) + " marked message" + PluralSuffix(marked) +
                          " not deleted yet");
                } else if (!runDeletion(operation)) {
                    return;
                }
            }
            continue;
        }
        if (!entries_.empty()) {
            found = true;
            const bool outOfSight = !view_.mainWindowVisible();
            const std::string count = std::to_string(entries_.size());
            view_.setCaption("Veltrane - MailBox " + user + " - " + count + " messages");
            view_.hideTitleMark();
            view_.showApplication();
            if (outOfSight)
                view_.notifyMailWaiting(count + " messages waiting in mailbox " + std::to_string(n) + " (" + user +
                                        ")");
            if (settings_.alarm)
                playAlarmSound(true);
            break;
        }
    }
    if (!found)
        announce("Veltrane - No waiting messages found");
    if (!waiting.empty())
        ShowTotalCount(waiting);
    // The next manual check is of the selected mailbox; the client keeps the account of the list
    // on screen, so that its rows are deleted and inspected where they wait.
    CurrentMailbox = accounts_.selected;
    if (Status applied = applyMailbox(entries_.empty() ? CurrentMailbox : listedMailbox_); !applied.ok())
        view_.setStatusText(applied.error());
    MinutesLeft = settings_.minutes;
}

void MainModel::playAlarmSound(bool on) {
    if (!on) {
        if (sound_)
            sound_->stop();
        return;
    }
    QString file = settings_.alarmFile.left(200);
    if (file.isEmpty())
        file = dataFile(QStringLiteral("harptune.wav")); // the alarm the program brings
    if (sound_ && QFileInfo(file).isFile())
        sound_->play(file, settings_.repeat);
    else
        view_.beep();
}

} // namespace veltrane
