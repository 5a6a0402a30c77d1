#pragma once

#include "dns/srvlookup.h"
#include "oauth/signin.h"
#include "settings/mailprogram.h"
#include "settings/textcipher.h"

#include <QDialog>
#include <QUrl>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace veltrane {

class Clock;
class RefreshTokenStore;
class TfrmOAuth2;
class MailboxAccounts;
class MessageBoxes;
class SoundPlayer;
struct FlagRow;
struct GeneralSettings;
struct NamingRow;
struct NumberRow;
struct PathRow;
struct RuleBook;
struct TextRow;

// The general settings window: the twelve mailboxes, the connection, manual or automatic checking,
// start-up, the activity log and the mail program. Created once at start, shown any number of
// times, destroyed at the end of the program. Its controls edit the live settings and accounts
// that the rest of the program reads; OK saves them, Cancel reads them back from the store.
class TfrmGeneral final : public QDialog {
    Q_OBJECT
public:
    struct Parts {
        GeneralSettings& settings;
        MailboxAccounts& accounts;
        RuleBook& rules; // the first start adds a header rule for mailbox 1 to them
        MessageBoxes& boxes;
        SoundPlayer& sound; // the alarm test
        const Clock& clock; // the monthly and quarterly log names
    };
    // What the window asks of the rest of the program and of the desktop. Empty commands leave
    // their buttons without effect.
    struct Commands {
        std::function<void()> launchMailProgram; // the main window's launch command
        std::function<void()> showStatistics;    // the statistics window, modal
        // Opens a file in the desktop's program for it; false when that failed.
        std::function<bool(const QUrl&)> openFile;
        // Where the mail programs and the autostart entry are looked for.
        DesktopPaths desktop = DesktopPaths::fromEnvironment();
        // The system's dial-up entries (none on Linux).
        QStringList dialUpEntries;
        // The program a login starts ("Start Veltrane when I log in").
        QString programFile;
        // Whether the end of the window writes the general settings (the program's window does).
        bool saveOnDestroy = true;
        // Where a domain's DNS says its POP3 service is ("Find settings").
        std::function<Pop3ServiceResult(const std::string& domain)> findService;
        // The OAuth2 sign-in ("OAuth2..."): the browser (empty: the desktop's) and where the sign-in
        // is kept (null: nowhere, and the sign-in is refused).
        BrowserOpener openBrowser;
        RefreshTokenStore* refreshTokens = nullptr;
    };

    TfrmGeneral(const Parts& parts, Commands commands, QWidget* parent = nullptr);
    ~TfrmGeneral() override;

    // Mailbox 1 had neither server nor user name in the store at creation: the header rule for it
    // is added at the first showing that knows its user name, or by the OK that saves its first one.
    bool firstRun() const { return FirstRun; }

    // The commands of the window, as their buttons run them.
    void btOKClick();
    void btCancelClick();
    void btHelpClick();
    void btViewClick();
    void btFindClick(); // fills the selected mailbox from its address's domain, for the user to confirm
    // The selected mailbox's OAuth2 window; OK there changes the mailbox.
    void btOAuth2Click();
    // Called with the OAuth2 window once it is up, so a test can work it; empty: nothing.
    std::function<void(TfrmOAuth2&)> onOAuth2Window;
    void btClearClick();
    void btStatsClick();
    void btResetClick();
    void sbTestClick();
    void SpeedButton1Click(); // browse for the log file
    void SpeedButton2Click(); // search for the mail program
    void SpeedButton3Click(); // browse for the alarm sound

    // The controls, by the names the rest of the program knows them by.
    QTabWidget* pages;
    QWidget* pageMailboxes;
    QWidget* pageConnection;
    QWidget* pageAutomatic;
    QWidget* pageStartUp;
    QWidget* pageActivityLog; // room below its controls for the deleted-mail options
    QWidget* pageMailProgram;
    std::array<QRadioButton*, 12> rb{};
    std::array<QLineEdit*, 12> edServe{};
    std::array<QLineEdit*, 12> edName{};
    std::array<QLineEdit*, 12> edPass{};
    std::array<QComboBox*, 12> cbSecurity{}; // TLS, STARTTLS, None, in that order
    std::array<QComboBox*, 12> cbLogin{};    // Automatic, USER/PASS, APOP, in that order
    QLabel* lbPlainWarning;                  // the mailboxes in use that go without TLS
    QLabel* lbPasswordPlace;                 // the desktop keyring, or the settings file when there is none
    QPushButton* btFind;
    QPushButton* btOAuth2;
    QComboBox* RASComboBox;
    QRadioButton* rbManual;
    QRadioButton* rbAuto;
    QWidget* pnlManual;
    QCheckBox* cbConfirmation;
    QCheckBox* cbLaunch;
    QCheckBox* cbExit;
    QWidget* pnlAuto;
    QSpinBox* nMinutes;
    QCheckBox* cbKill;
    QWidget* pnlSound;
    QCheckBox* cbAlarm;
    QCheckBox* cbRepeat;
    QLineEdit* edAlarm;
    QToolButton* SpeedButton3;
    QPushButton* sbTest;
    QCheckBox* cbSysTray;
    QCheckBox* cbAutostart;
    QLineEdit* Edit1;
    QToolButton* SpeedButton1;
    QRadioButton* rbAsIs;
    QRadioButton* rbMonth;
    QRadioButton* rbQuarter;
    QPushButton* btView;
    QPushButton* btClear;
    QPushButton* btStats;
    QLabel* edCount;
    QPushButton* btReset;
    QCheckBox* cbKeepDeleted;
    QSpinBox* nKeepDays;
    QSpinBox* nKeepLimit;
    QLineEdit* edMail;
    QToolButton* SpeedButton2;
    QPushButton* btLaunch;
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

public slots:
    void reject() override; // Cancel, Esc and the close box

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMailboxes();
    void buildConnection();
    void buildAutomatic();
    void buildStartUp();
    void buildActivityLog();
    QWidget* buildKeptCopies(QWidget* page);
    void buildMailProgram();
    void connectModel();
    void ColorEdits();
    void FormCreate();
    void FormShow(); // every showing
    void loadControls();
    // One general setting's control: showing the live copy, and writing it as the user edits.
    void loadSetting(const FlagRow& row);
    void loadSetting(const NumberRow& row);
    void loadSetting(const PathRow& row);
    void loadSetting(const TextRow& row);
    void loadSetting(const NamingRow& row);
    void bindSetting(const FlagRow& row);
    void bindSetting(const NumberRow& row);
    void bindSetting(const PathRow& row);
    void bindSetting(const TextRow& row);
    void bindSetting(const NamingRow& row);
    void rbManualClick();
    void cbKillClick();
    void AddMyselfFromPopToHeader();
    bool logFolderReady();
    void showMailboxField(int mailbox, int field);
    // Shows mailbox n's connection security as it will be used, and the warning for those without.
    void showSecurity(int n);
    void showPlainWarning();

    Parts parts_;
    Commands commands_;
    TextCipher cipher_{std::string(PasswordKey)};
    bool KillAtShow = false;
    bool SysTrayAtShow = false;
    bool AutostartAtShow = false;
    bool FirstRun = false;
    bool loading_ = false; // the controls are being filled from the live copy
    // Per mailbox: its security follows the server as typed until the user picks one.
    std::array<bool, 12> securityFollowsServer_{};
    bool shownBefore_ = false;
};

} // namespace veltrane
