// Renders the main window after a check of a Dovecot mailbox filled with sample mail to a PNG,
// for looking at the window without a desktop (run under Xvfb: scripts/screenshot-main.sh).
// Beside it go the window before the check, the splash and progress windows, the drop-down panel
// of the settings button, and a sheet of all our pictures at 16 and 32 pixels.

#include "base/clock.h"
#include "message/markstate.h"
#include "rules/rulebook.h"
#include "screenshot_general.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/tempfolder.h"
#include "ui/blocklistsbox.h"
#include "ui/deletedMail.h"
#include "ui/header.h"
#include "ui/import.h"
#include "ui/internt.h"
#include "ui/messagelistmodel.h"
#include "ui/optRetrieve.h"
#include "ui/optalway.h"
#include "ui/optfrom.h"
#include "ui/optsmain.h"
#include "ui/optsubj.h"
#include "ui/pictures.h"
#include "ui/qDelete.h"
#include "ui/qtmessageboxes.h"
#include "ui/rmmain.h"
#include "ui/splash.h"

#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <iostream>

using namespace veltrane;

namespace veltrane {
// Runs after the main window's pictures, with the same clock and message boxes.
bool saveStatisticsWindows(const Clock& clock, MessageBoxes& boxes, const QString& folder); // screenshot_stats.cpp
}

namespace {

// Builds a small message with CRLF line endings. The day sets both the date and the minute's last
// digit: day 12 gives "12 Nov 2026 08:12:00 +0100".
std::string sample(const std::string& from, const std::string& subject, int day) {
    return "From: " + from + "\r\nTo: me@home.example\r\nSubject: " + subject + "\r\nDate: " + std::to_string(day) +
           " Nov 2026 08:1" + std::to_string(day % 10) + ":00 +0100\r\n\r\nHello,\r\nbody text\r\n";
}

// Unlike the general windows' helper, no events are processed first; callers do that themselves
// where needed.
bool save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path);
    std::cerr << (ok ? "wrote " : "could not write ") << path.toStdString() << "\n";
    return ok;
}

// Every picture of ours at 16 and 32 pixels, on white and on a dark panel.
bool saveSheet(const QString& path) {
    // The mark icons come first, named B0 onward, so any index below Mark::IconCount is taken from
    // MarkIcons and the rest from picture() by name.
    QStringList names;
    for (int i = 0; i < Mark::IconCount; ++i)
        names << QStringLiteral("B%1").arg(i);
    names << "hammer"
          << "anim1"
          << "anim2"
          << "down"
          << "up"
          << "stop"
          << "bye"
          << "door"
          << "mark"
          << "delete"
          << "remark"
          << "reset"
          << "launch"
          << "options"
          << "general"
          << "spam"
          << "stats"
          << "about"
          << "help";
    // Each icon gets a 40-pixel column and each band two 40-pixel rows, plus a 4-pixel margin
    // around the sheet: n names give a width of 40n + 8 and a height of 168.
    QImage sheet(names.size() * 40 + 8, 4 * 40 + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    // The dark panel starts at y 84 and covers the second band, whose top is 4 + 84 = 88.
    p.fillRect(0, 2 * 40 + 4, sheet.width(), 2 * 40 + 4, QColor(0x30, 0x38, 0x48));
    for (int i = 0; i < names.size(); ++i) {
        const QIcon icon = i < Mark::IconCount ? MarkIcons()[static_cast<size_t>(i)] : picture(names[i]);
        for (int band = 0; band < 2; ++band) {
            // Band 0 starts at y 4 and band 1 at y 88. In each band, the 16-pixel icon sits 8
            // pixels into its column and the 32-pixel icon 40 pixels lower.
            const int top = 4 + band * 84;
            p.drawPixmap(4 + i * 40 + 8, top + 8, icon.pixmap(16, 16));
            p.drawPixmap(4 + i * 40, top + 40, icon.pixmap(32, 32));
        }
    }
    // The painter is ended so that all drawing is finished before the image is saved.
    p.end();
    const bool ok = sheet.save(path);
    std::cerr << (ok ? "wrote " : "could not write ") << path.toStdString() << "\n";
    return ok;
}

// Shows a window without its modal loop, long enough to draw it.
bool saveShown(QWidget& widget, const QString& path) {
    widget.show();
    QCoreApplication::processEvents();
    const bool ok = save(widget, path);
    widget.hide();
    return ok;
}

// The spam settings window on each of its pages, and every rule dialog with a live count over the
// listed messages: rules-<page>.png, dialog-<name>.png.
bool saveRuleWindows(TfrmMain& window, RuleBook& rules, MailboxAccounts& accounts, MessageBoxes& boxes,
                     const QString& folder) {
    bool ok = true;
    // Given the listed messages, so each rule page can count its matches over them.
    TfrmOptionsMain options({rules, window.blacklist(), accounts, boxes}, &window);
    options.setListedMessages(window.listedMessages());
    const char* pages[] = {"subject",    "headers",   "sender",  "size",
                           "exceptions", "blacklist", "domains", "authentication"};
    options.show();
    for (int i = 0; i < options.pages->count(); ++i) {
        options.pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        ok = save(options, folder + "/rules-" + pages[i] + ".png") && ok;
    }
    // The blacklist is put into edit mode, and then the page at index 5, the blacklist in the
    // names above, is shown for its own picture.
    options.btKnownEditClick();
    options.pages->setCurrentIndex(5);
    QCoreApplication::processEvents();
    ok = save(options, folder + "/rules-blacklist-edit.png") && ok;
    options.hide();

    // The dialogs keep only a pointer to this copy. It is declared before them in the same scope,
    // so it is destroyed after them.
    const ListedMessages listed = window.listedMessages();
    TfrmOptionsSubject subject(boxes, &window);
    subject.setAnswer({0, "free", false, true});
    subject.setListedMessages(&listed);
    ok = saveShown(subject, folder + "/dialog-subject.png") && ok;
    // The same dialog is shown again with a new answer instead of building a second one.
    subject.setAnswer({MatchesPatternIndex, "^(re|fwd): +win", false, true});
    ok = saveShown(subject, folder + "/dialog-subject-pattern.png") && ok;
    TfrmOptionsFROM sender(boxes, &window);
    sender.setAnswer({1, 4, ".example", true});
    sender.lblCountry->setText("United Kingdom");
    sender.setListedMessages(&listed);
    ok = saveShown(sender, folder + "/dialog-sender.png") && ok;
    TfrmHeaders header(accounts, boxes, &window);
    header.setAnswer({HeaderAnswer::Kind::Header, 0, "X-Mailer: Floodgate", false, true, "", ""});
    header.setListedMessages(&listed);
    ok = saveShown(header, folder + "/dialog-header.png") && ok;
    header.setAnswer({HeaderAnswer::Kind::ToDoesNotContain, 0, "", false, true, "me@home.example", "1"});
    ok = saveShown(header, folder + "/dialog-header-to.png") && ok;
    // Only kind and deletes are set; every other field keeps its default.
    HeaderAnswer verdict;
    verdict.kind = HeaderAnswer::Kind::AuthResult;
    verdict.deletes = false;
    header.setAnswer(verdict);
    ok = saveShown(header, folder + "/dialog-header-verdict.png") && ok;
    TfrmAlwaysAccept exception(boxes, &window);
    ExceptionAnswer accept;
    accept.kind = ExceptionAnswer::Kind::Line;
    accept.text = "notes";
    accept.icon = 6;
    exception.setAnswer(accept);
    exception.setListedMessages(&listed);
    ok = saveShown(exception, folder + "/dialog-exception.png") && ok;
    TfrmInternet countries(&window);
    ok = saveShown(countries, folder + "/dialog-countries.png") && ok;
    TfrmImportSpam import(&window);
    import.memo->setPlainText("free\ncheap watches\nwin $");
    ok = saveShown(import, folder + "/dialog-import.png") && ok;
    TfrmMarkForDeletion mark(rules, &window);
    mark.setMessages({{"You WIN a FREE cruise!!!", "winner@prizes.example"},
                      {"Cheap watches, today only", "offers@bulkmail.example"}});
    mark.setListedMessages(&listed);
    ok = saveShown(mark, folder + "/dialog-mark.png") && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A fixed English (US) locale keeps numbers and dates in the pictures the same on every
    // machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Windows are shown and hidden one after another; without this, hiding the last visible window
    // could end the application early.
    app.setQuitOnLastWindowClosed(false);
    initPictures();
    // The first argument names the main picture, main.png in the working folder by default. Every
    // other picture goes into that file's folder.
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("main.png");
    const QString folder = QFileInfo(output).absolutePath();

    test::TempConfigHome config;
    test::TempDataFolder data;
    test::DovecotServer dovecot;
    dovecot.addUser("demo", "demo");
    // Without the mail server there is nothing to check, so the run stops with exit code 1.
    if (!dovecot.start()) {
        std::cerr << "Dovecot did not start: " << dovecot.error() << "\n";
        return 1;
    }
    const std::pair<const char*, const char*> messages[] = {
        {"Anna Berg <anna@home.example>", "Photos from Saturday"},
        {"\"Lucky Draw\" <winner@prizes.example>", "You WIN a FREE cruise!!!"},
        {"news@list.example", "Weekly notes: release 2.4"},
        {"deals@cheap-pills.example", "=?UTF-8?B?R8O8bnN0aWdlIFBpbGxlbg==?= - save 90%"},
        {"Tom <tom@work.example>", "Re: meeting moved to 3pm"},
        {"offers@bulkmail.example", "Cheap watches, today only"},
        {"bank-alert@secure-login.example", "Verify your account now"},
        {"Mum <mum@home.example>", "Sunday lunch?"},
    };
    // The day counts from 1 to 8, so each sample gets its own date and minute.
    int day = 1;
    for (const auto& [from, subject] : messages)
        dovecot.addMessage("demo", sample(from, subject, day++));
    data.write("known.lst", "bulkmail.example\r\n");

    RuleBook rules;
    rules.subject.addRule({"", "Contains", "free", "No", "Yes", "0"});
    rules.subject.addRule({"", "Contains (whole word)", "offer", "No", "Yes", "0"});
    rules.subject.addRule({"", "Contains", "verify", "No", "No", "0"});
    rules.sender.addRule({"", "Domain name", "Contains", "pills", "Yes", "0"});
    rules.exceptions.addRule({"E-mail address", "Equals", "mum@home.example", "No", "0", "", "7"});
    rules.exceptions.addRule({"Domain name", "Equals", "list.example", "No", "0", "", "11"});
    rules.options.domainCheckOn = false; // the sample domains exist nowhere
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    {
        // The version mark is written, and the store closed, in its own scope before the server
        // settings are saved below.
        SettingsStore store;
        store.write(keys::Version161, keys::CurrentCipherMark);
        (void)store.close();
    }
    accounts.account(1) = {dovecot.address(), "demo", "demo"};
    // The run stops with exit code 1 if the account cannot be saved, since the check needs it.
    if (!saveServerSettings(accounts, cipher).ok())
        return 1;

    SystemClock clock;
    QtMessageBoxes boxes;
    auto* splash = new TfrmSplash;
    splash->show();
    TfrmMain window({rules, settings, accounts, clock, boxes}, splash, {});
    boxes.setParent(&window);
    TfrmRetrieving progress(&window);
    window.setProgressWindow(&progress);
    QCoreApplication::processEvents();
    bool ok = saveSheet(folder + "/pictures.png");
    // The splash is checked before use, as the window may no longer hold one by this point.
    if (window.splash())
        ok = save(*window.splash(), folder + "/splash.png") && ok;
    ok = save(window, folder + "/start.png") && ok; // ready, nothing listed yet: the slogan
    ok = save(*window.popup1, folder + "/options.png") && ok;

    // main returns 1 unless this becomes true, so a check that never lists four rows fails the
    // run.
    bool progressSaved = false;
    QObject::connect(window.listModel, &QAbstractItemModel::rowsInserted, &window,
                     [&](const QModelIndex&, int first, int last) {
                         // Rows arrive in batches: take the picture with the batch that brings the fourth row.
                         if (first <= 3 && last >= 3 && !progressSaved) {
                             QCoreApplication::processEvents();
                             progressSaved = save(progress, folder + "/progress.png");
                         }
                     });
    window.btListClick();
    // Selects the fifth listed message, so the main picture shows a selected row.
    window.ListView1->selectionModel()->select(window.ListView1->model()->index(4, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ok = save(window, output) && ok;
    ok = saveGeneralWindows(folder, rules, settings, accounts) && ok;

    // blocklists.png: the DNS blocklists group box with the two offered zones added.
    {
        BlocklistsBox box;
        RuleOptions zones;
        zones.blocklistZones = {"zen.spamhaus.org", "bl.spamcop.net"};
        box.load(zones);
        // A fixed width of 440 with the height the box asks for.
        box.resize(440, box.sizeHint().height());
        ok = saveShown(box, folder + "/blocklists.png") && ok;
    }

    // deleted.png: the "Deleted mail" window over copies of three deleted samples, one of them
    // too large to keep whole.
    {
        const DeletedMailFolder deleted(DeletedMailFolder::defaultFolder());
        // A fixed time, so the window shows the same dates on every run.
        const QDateTime when(QDate(2026, 12, 11), QTime(9, 30));
        (void)deleted.store(when, "demo@" + dovecot.address(), "1a2b3c",
                            sample(messages[1].first, messages[1].second, 2), true, 2400);
        (void)deleted.store(when.addSecs(5), "demo@" + dovecot.address(), "4d5e6f",
                            sample(messages[5].first, messages[5].second, 6), true, 1870);
        const std::string big = sample(messages[3].first, messages[3].second, 4);
        (void)deleted.store(when.addDays(1), "demo@" + dovecot.address(), "7a8b9c",
                            big.substr(0, big.find("\r\n\r\n") + 4), false, 3145728);
        TfrmDeletedMail deletedWindow(deleted, boxes, {}, &window);
        deletedWindow.show();
        QCoreApplication::processEvents();
        ok = save(deletedWindow, folder + "/deleted.png") && ok;
    }
    std::cerr << window.statusText().toStdString() << "\n";
    ok = saveStatisticsWindows(clock, boxes, folder) && ok;
    ok = saveRuleWindows(window, rules, accounts, boxes, folder) && ok;

    // Wider and sorted by size: Subject and Sender take the spare width. Then at the smallest size.
    window.resize(900, window.height());
    // Column -1 removes the sort, so the narrow picture shows the list unsorted.
    window.ListView1->sortByColumn(MessageListModel::Size, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    ok = save(window, folder + "/wide.png") && ok;
    window.ListView1->sortByColumn(-1, Qt::AscendingOrder);
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    ok = save(window, folder + "/narrow.png") && ok;
    // && binds tighter than ?:, so the exit code is 0 only when every picture and the progress
    // picture were saved.
    return ok && progressSaved ? 0 : 1;
}
