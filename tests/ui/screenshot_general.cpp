// The general settings window, page by page, and the mail program and file search windows, for
// the screenshot tool.

#include "screenshot_general.h"

#include "base/clock.h"
#include "base/soundplayer.h"
#include "rules/rulebook.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "support/memoryrefreshtokens.h"
#include "ui/About.h"
#include "ui/fileSearch.h"
#include "ui/general.h"
#include "ui/mailSearch.h"
#include "ui/oauth2signin.h"
#include "ui/qtmessageboxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <iostream>

namespace veltrane {

namespace {

// Plays nothing and never reports playing, so the windows can be built and shown without sound
// output.
class SilentSound final : public SoundPlayer {
public:
    void play(const QString&, bool) override {}
    void stop() override {}
    bool playing() const override { return false; }
};

// Pending events run first, so a page just switched to, or a state just set, is laid out and
// painted before the grab. Each file written or failed is reported on standard error.
bool grabTo(QWidget& widget, const QString& path) {
    QCoreApplication::processEvents();
    const bool ok = widget.grab().save(path);
    std::cerr << (ok ? "wrote " : "could not write ") << path.toStdString() << "\n";
    return ok;
}

} // namespace

// Each picture is joined into ok with "&& ok" after the call, so one failed picture makes the
// result false without skipping the ones after it.
bool saveGeneralWindows(const QString& folder, RuleBook& rules, GeneralSettings& settings, MailboxAccounts& accounts) {
    QTemporaryDir home; // no mail program of the user's is read
    SilentSound sound;
    SystemClock clock;
    QtMessageBoxes boxes;
    TfrmGeneral::Commands commands;
    // All desktop folders point into the empty temporary home, so the window and the mail program
    // search below look only there.
    commands.desktop.home = home.path();
    commands.desktop.configHome = home.path();
    commands.desktop.dataHome = home.path();
    commands.saveOnDestroy = false;
    TfrmGeneral general({settings, accounts, rules, boxes, sound, clock}, std::move(commands));
    settings.count = "1234";
    general.show();
    bool ok = true;
    // The loop indexes this array by page, so it needs one name for each page of the window, in
    // tab order.
    const char* const names[] = {"mailboxes", "connection", "automatic", "startup", "activitylog", "mailprogram"};
    for (int page = 0; page < general.pages->count(); ++page) {
        general.pages->setCurrentIndex(page);
        ok = grabTo(general, folder + "/general-" + names[page] + ".png") && ok;
    }
    // A pop-up list is a window of its own: only a grab of the screen shows it (not offscreen).
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        general.pages->setCurrentIndex(0);
        general.cbLogin[0]->showPopup();
        // Several rounds of events give the pop-up list time to open and paint before the screen
        // is grabbed.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        // frameGeometry is the window with its frame, in screen coordinates. Grabbing that
        // rectangle of the whole screen (window 0) takes in the pop-up lying over it.
        const QRect area = general.frameGeometry();
        const bool saved = QGuiApplication::primaryScreen()
                               ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                               .save(folder + "/general-login-open.png");
        std::cerr << (saved ? "wrote " : "could not write ") << (folder + "/general-login-open.png").toStdString()
                  << "\n";
        ok = saved && ok;
        general.cbLogin[0]->hidePopup();
    }
    general.pages->setCurrentWidget(general.pageAutomatic);
    general.rbAuto->setChecked(true);
    ok = grabTo(general, folder + "/general-automatic-on.png") && ok;
    // The manual choice is set again once its picture is taken, and the mailboxes page is shown.
    general.rbManual->setChecked(true);
    general.pages->setCurrentWidget(general.pageMailboxes);
    test::MemoryRefreshTokens noSignIn;
    TfrmOAuth2 oauth2(1, OAuth2Choices{"Microsoft", ""}, boxes, {{}, &noSignIn}, &general);
    oauth2.show();
    ok = grabTo(oauth2, folder + "/oauth2.png") && ok;
    oauth2.hide();
    general.hide();

    // Runs over the temporary home before any files are created there.
    TfrmMailProgramSearch mail(home.path(), boxes);
    mail.show();
    ok = grabTo(mail, folder + "/mailsearch.png") && ok;
    mail.hide();

    // Empty files for the file search to walk. Two paths contain the target name, in different
    // case, and one does not.
    for (const char* path : {"apps/thunderbird/thunderbird", "opt/bin/Thunderbird", "notes/readme.txt"}) {
        QDir().mkpath(QFileInfo(home.path() + "/" + path).path());
        QFile(home.path() + "/" + path).open(QIODevice::WriteOnly);
    }
    TfrmFileSearch search(boxes);
    search.SourceFolder = home.path();
    search.setTargetName(QStringLiteral("thunderbird"));
    search.show();
    // Events keep running until the search ends, at most 20 ms per round, so the picture shows its
    // finished results.
    while (search.searching())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ok = grabTo(search, folder + "/filesearch.png") && ok;
    search.hide();

    // The link handler returns true without opening anything.
    TfrmAbout about(boxes, sound, [](const QUrl&) { return true; });
    about.show();
    ok = grabTo(about, folder + "/about.png") && ok;
    about.pages->setCurrentWidget(about.pageBust);
    ok = grabTo(about, folder + "/about-bust.png") && ok;
    // Clicked on the bust page, so the third About picture shows the state after the click.
    about.im1Click();
    ok = grabTo(about, folder + "/about-busted.png") && ok;
    about.hide();
    return ok;
}

} // namespace veltrane
