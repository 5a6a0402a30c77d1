#include "ui/program.h"

#include "base/clock.h"
#include "base/datafolder.h"
#include "base/folderlock.h"
#include "mail/refreshtokens.h"
#include "mail/stalefiles.h"
#include "rules/rulebook.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/textcipher.h"
#include "ui/firstinstance.h"
#include "ui/general.h"
#include "ui/help.h"
#include "ui/optRetrieve.h"
#include "ui/optsmain.h"
#include "ui/pictures.h"
#include "ui/qtmessageboxes.h"
#include "ui/qtsoundplayer.h"
#include "ui/rmmain.h"
#include "ui/splash.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrane {

namespace {

bool sameContent(const QString& a, const QString& b) {
    QFile fa(a);
    QFile fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
}

// Copies what a folder of the seed holds into the data folder, leaving every file the user has.
void copyMissing(const QDir& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& entry : from.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir()) {
            copyMissing(QDir(entry.filePath()), target);
            continue;
        }
        // The help belongs to the program, not to the user: a newer program brings its own.
        if (entry.fileName() == QLatin1String(HelpFileName) && QFileInfo::exists(target) &&
            !sameContent(entry.filePath(), target))
            QFile::remove(target);
        if (QFileInfo::exists(target))
            continue;
        // A copy keeps the seed's read-only mode; the user's files are the user's to change.
        if (QFile::copy(entry.filePath(), target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

} // namespace

QString installedSeedFolder() {
    // An installed program finds its seed beside its own bin/ folder (share/veltrane).
    const QString folder = QCoreApplication::applicationDirPath() + "/../share/veltrane";
    return QFileInfo(folder).isDir() ? QDir::cleanPath(folder) : QString();
}

void seedDataFolder() {
    initPictures();
    const QString installed = installedSeedFolder();
    copyMissing(QDir(installed.isEmpty() ? QStringLiteral(":/veltrane/seed") : installed), dataFolder());
}

namespace {

int quitSignalPipe[2] = {-1, -1};

void quitSignalArrived(int) {
    const char byte = 1;
    (void)!::write(quitSignalPipe[1], &byte, 1); // the one thing a signal handler may safely do
}

// SIGTERM (a service manager, the session ending, kill) and SIGINT end the program as Exit does, so
// that the settings it holds are saved and its windows close. The handler only writes a byte; the
// event loop reads it and quits.
void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        (void)!::read(quitSignalPipe[0], &byte, 1);
        // Queued: a signal during start-up is read by a passing processEvents, before the loop
        // that quit() would end runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    struct sigaction action {};
    action.sa_handler = quitSignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// What the windows that are not built here (spam settings, general settings) would own.
struct LongLivedState {
    RuleBook rules;
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    SystemClock clock;
    QtMessageBoxes boxes;
};

} // namespace

int runVeltrane(QApplication& app) {
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvell"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrane"));
    // In tray mode no window may be open; the program ends with the main window, not the last one.
    app.setQuitOnLastWindowClosed(false);
    quitOnSignals(app);
    initPictures();
    app.setWindowIcon(picture(QStringLiteral("hammer")));

    // A second start hands over to the first before anything shows or any file is touched.
    FirstInstance guard;
    if (guard.anotherInstanceAnswered())
        return 0;

    // The data folder has one writer at a time: a veltrane-check run now (from cron, say) gets a
    // while to finish; the window does not start over it.
    DataFolderLock lock(dataFolder());
    if (!lock.acquire(std::chrono::seconds(20), [] { QCoreApplication::processEvents(); })) {
        QMessageBox::critical(nullptr, QStringLiteral("Veltrane"), QString::fromStdString(lock.busyText()));
        return 1;
    }
    removeStaleTemporaryFiles();
    seedDataFolder();

    auto* splash = new TfrmSplash;
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();

    LongLivedState state;
    // "Sign in..." keeps a mailbox's refresh token in the keyring under its user and server as the
    // window shows them; the checks read it back under the saved ones, which OK makes the same.
    KeyringRefreshTokens refreshTokens(DesktopKeyring::instance(), [&state](int n) {
        return SecretOwner{n, state.accounts.account(n).userName, state.accounts.account(n).server};
    });
    QtSoundPlayer sound; // the alarm's and the windows' sounds, alive as long as any window
    TfrmMain main({state.rules, state.settings, state.accounts, state.clock, state.boxes}, splash, {});
    state.boxes.setParent(&main);
    main.setSoundPlayer(&sound);
    QObject::connect(&guard, &FirstInstance::raiseRequested, &main, &TfrmMain::bringToFront);
    QObject::connect(&main, &TfrmMain::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // The spam settings window loads the rules and holds them for the run.
    TfrmOptionsMain spamSettings({state.rules, main.blacklist(), state.accounts, main.messageBoxes()}, &main);
    main.setSpamSettingsWindow(&spamSettings);
    TfrmRetrieving progress(&main);
    main.setProgressWindow(&progress);
    // The general settings window loads the general settings and accounts, and saves the general
    // settings when it goes with the main window at the end.
    TfrmGeneral::Commands generalCommands;
    generalCommands.launchMailProgram = [&main] { main.btLaunchClick(); };
    generalCommands.showStatistics = [&main] { main.btStatsClick(); };
    generalCommands.refreshTokens = &refreshTokens;
    auto* general =
        new TfrmGeneral({state.settings, state.accounts, state.rules, main.messageBoxes(), sound, state.clock},
                        std::move(generalCommands), &main);
    main.setGeneralSettingsWindow(general);
    // Only now are the general settings read: the kept copies expire after the user's time.
    tidyDataFolderAtStart(state.settings, QDateTime::currentDateTime());

    // However the program ends (Exit, the session's end, a signal), the general settings are saved
    // before anything else goes; a store that cannot be written has nobody left to tell.
    auto save = [&state] { (void)SaveGeneralSettings(state.settings); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, save);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [save](QSessionManager&) { save(); });

    return app.exec();
}

} // namespace veltrane
