/*
 * Edits the program's general settings and its twelve mailbox accounts on six tab pages, working
 * on the live copies held in parts_. The build functions create the controls. connectModel() makes
 * each change the user makes write straight into the live copy, and loadControls() fills the
 * controls from it, with loading_ set so that filling does not write back. Settings are read when
 * the window is created, read again on each show and on Cancel, and saved by OK after the log
 * folder check, the warnings and the autostart change. The mailbox page can also fill a mailbox
 * from DNS records or a shipped provider table, and open an OAuth2 window. Text fields and spin
 * boxes use the button colour except while they have focus.
 */
#include "ui/general.h"

#include "base/clock.h"
#include "base/datafolder.h"
#include "base/messageboxes.h"
#include "base/soundplayer.h"
#include "mail/serveraddress.h"
#include "mail/servermemory.h"
#include "rules/rulebook.h"
#include "rules/ruleedits.h"
#include "settings/autostart.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/providertable.h"
#include "ui/help.h"
#include "ui/mailSearch.h"
#include "ui/oauth2signin.h"
#include "ui/pictures.h"
#include "ui/qDelete.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace veltrane {

namespace {

// Turns stored UTF-8 bytes into text for a control, passing the length along.
QString shown(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// The place of a login choice in the Login pick lists.
int loginIndex(LoginMethod method) {
    // The pick lists hold LoginMethods in order, so a method's position is its index. A method
    // that is not in the list shows as the first item.
    const auto* found = std::find(std::begin(LoginMethods), std::end(LoginMethods), method);
    return found == std::end(LoginMethods) ? 0 : static_cast<int>(found - std::begin(LoginMethods));
}
// The reverse of shown(): control text back to UTF-8 bytes for the stored settings.
std::string typed(const QString& text) {
    return text.toUtf8().toStdString();
}

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Takes its icon from the parent's style, so the parent must not be null.
QToolButton* browseButton(QStyle::StandardPixmap picture, const QString& hint, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setToolTip(hint);
    button->setAutoRaise(false);
    return button;
}

QCheckBox* helpedCheck(const QString& caption, int topic, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    setHelpContext(box, topic);
    return box;
}

// Name of the property where ColorEdits() stores a field's own background colour; eventFilter()
// handles only fields that have it.
const char* const OriginalBase = "veltraneOriginalBase";

} // namespace

// The window stays on top and has a fixed size. Every page is built before connectModel(), which
// finds some controls by object name. FormCreate() then reads the settings and fills the controls.
// The final size is at least 580 by 379 pixels, or larger if the layout asks for more.
TfrmGeneral::TfrmGeneral(const Parts& parts, Commands commands, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint), parts_(parts),
      commands_(std::move(commands)) {
    setObjectName("frmGeneral");
    setWindowTitle(QStringLiteral("General settings"));
    if (!commands_.openFile)
        commands_.openFile = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!commands_.findService)
        commands_.findService = [](const std::string& domain) { return findPop3Service(domain); };

    auto* title = new QLabel(QStringLiteral("General Settings"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: #000080; padding: 2px 6px;"));

    pages = new QTabWidget(this);
    buildMailboxes();
    buildConnection();
    buildAutomatic();
    buildStartUp();
    buildActivityLog();
    buildMailProgram();

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btHelp = new QPushButton(QStringLiteral("&Help"), this);
    btHelp->setAutoDefault(false);
    btCancel->setAutoDefault(false);
    connect(btOK, &QPushButton::clicked, this, &TfrmGeneral::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmGeneral::btCancelClick);
    connect(btHelp, &QPushButton::clicked, this, &TfrmGeneral::btHelpClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    buttons->addWidget(btHelp);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addWidget(title);
    layout->addWidget(pages, 1);
    layout->addLayout(buttons);

    connectModel();
    installHelp(this, help::GeneralSettings, parts_.boxes);
    FormCreate();

    const QSize hint = sizeHint();
    setFixedSize(std::max(580, hint.width()), std::max(379, hint.height()));
}

// Saving here is done only when the owner asked for it; a failure is dropped, as the existing
// comment says.
TfrmGeneral::~TfrmGeneral() {
    if (commands_.saveOnDestroy)
        (void)SaveGeneralSettings(parts_.settings); // the program is ending: nobody is left to tell
}

// -- Pages -------------------------------------------------------------------------------------

void TfrmGeneral::buildMailboxes() {
    // The heading row has the same spacing as the grid and a spacer as wide as the mailbox
    // selectors, so each heading sits above its column. Mailbox n is row n-1 in every control
    // array.
    pageMailboxes = new QWidget;
    pages->addTab(pageMailboxes, QStringLiteral("Mailboxes"));

    constexpr int SelectorWidth = 96;
    constexpr int ServerWidth = 172;
    constexpr int NameWidth = 130;
    constexpr int PassWidth = 96;
    constexpr int SecurityWidth = 92;
    constexpr int LoginWidth = 124;

    auto* headings = new QHBoxLayout;
    headings->setContentsMargins(6, 0, 0, 0);
    headings->setSpacing(6);
    headings->addSpacing(SelectorWidth);
    struct Heading {
        const char* text;
        int width;
    };
    for (const Heading& h :
         {Heading{"POP Server", ServerWidth}, Heading{"Security", SecurityWidth},
          Heading{"User Name/Mailbox", NameWidth}, Heading{"Password", PassWidth}, Heading{"Login", LoginWidth}}) {
        auto* label = new QLabel(QString::fromLatin1(h.text), pageMailboxes);
        label->setFixedWidth(h.width);
        headings->addWidget(label);
    }
    headings->addStretch(1);

    auto* rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    for (int i = 0; i < 12; ++i) {
        rb[i] = new QRadioButton(QStringLiteral("Mailbox %1").arg(i + 1), rows);
        rb[i]->setFixedWidth(SelectorWidth);
        edServe[i] = new QLineEdit(rows);
        edServe[i]->setFixedWidth(ServerWidth);
        cbSecurity[i] = new QComboBox(rows);
        // The order TLS, STARTTLS, None gives indices 0, 1 and 2. The activated handler in
        // connectModel() and showSecurity() both rely on that order.
        cbSecurity[i]->addItems({QStringLiteral("TLS"), QStringLiteral("STARTTLS"), QStringLiteral("None")});
        cbSecurity[i]->setFixedWidth(SecurityWidth);
        cbSecurity[i]->setAccessibleName(QStringLiteral("Connection security of mailbox %1").arg(i + 1));
        cbSecurity[i]->setToolTip(
            QStringLiteral("TLS: encrypted from the start (POP3S, port 995 unless the server names one).\n"
                           "STARTTLS: the server switches to encryption before the login; without it the "
                           "password is not sent.\nNone: password and mail go unencrypted."));
        edName[i] = new QLineEdit(rows);
        edName[i]->setFixedWidth(NameWidth);
        edPass[i] = new QLineEdit(rows);
        edPass[i]->setFixedWidth(PassWidth);
        edPass[i]->setEchoMode(QLineEdit::Password);
        cbLogin[i] = new QComboBox(rows);
        // The items follow LoginMethods in order; loginIndex() and the currentIndexChanged handler
        // depend on this.
        for (LoginMethod method : LoginMethods)
            cbLogin[i]->addItem(shown(std::string(loginCaption(method))));
        cbLogin[i]->setFixedWidth(LoginWidth);
        cbLogin[i]->setAccessibleName(QStringLiteral("Login method of mailbox %1").arg(i + 1));
        cbLogin[i]->setToolTip(
            QStringLiteral("Automatic: the strongest login the server offers: SCRAM-SHA-256, SCRAM-SHA-1, "
                           "CRAM-MD5, APOP, PLAIN, then USER/PASS.\nSCRAM and CRAM-MD5 never send the password "
                           "itself; SCRAM also proves that the server knows it.\nPLAIN and USER/PASS send the "
                           "password as it is: choose them only with TLS or STARTTLS.\nOAUTHBEARER and XOAUTH2: "
                           "for mailboxes that sign in with OAuth2."));
        setHelpContext(cbSecurity[i], 2010);
        setHelpContext(cbLogin[i], 2011);
        grid->addWidget(rb[i], i, 0);
        grid->addWidget(edServe[i], i, 1);
        grid->addWidget(cbSecurity[i], i, 2);
        grid->addWidget(edName[i], i, 3);
        grid->addWidget(edPass[i], i, 4);
        grid->addWidget(cbLogin[i], i, 5);
    }
    grid->setColumnStretch(6, 1);
    // Mailbox 1 is selected until loadControls() checks the stored choice.
    rb[0]->setChecked(true);
    auto* scroll = new QScrollArea(pageMailboxes);
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no horizontal scroll bar the area must be as wide as its rows, or the last column is cut.
    scroll->setMinimumWidth(rows->sizeHint().width() + 2 * scroll->frameWidth() +
                            scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(150);

    auto* hint = wrapped(
        QStringLiteral("Enter the name of the POP server that holds your mail (for example pop.example.com), your "
                       "user name on that server and the password you use to get your mail. Your internet service "
                       "provider gives you all three. Security says how the connection is protected: TLS or "
                       "STARTTLS as your provider offers it, None only if it offers neither. Login stays Automatic "
                       "unless your provider names a method."),
        pageMailboxes);
    btFind = new QPushButton(QStringLiteral("&Find settings"), pageMailboxes);
    btFind->setAutoDefault(false);
    btFind->setToolTip(QStringLiteral("Fills in the server, security and login of the selected mailbox from the "
                                      "domain of the e-mail address typed as its user name."));
    setHelpContext(btFind, 2012);
    connect(btFind, &QPushButton::clicked, this, &TfrmGeneral::btFindClick);
    btOAuth2 = new QPushButton(QStringLiteral("O&Auth2..."), pageMailboxes);
    btOAuth2->setAutoDefault(false);
    btOAuth2->setToolTip(QStringLiteral("Signs the selected mailbox in with its provider's web page (OAuth2), or "
                                        "names a command that gives its access token."));
    setHelpContext(btOAuth2, 2013);
    connect(btOAuth2, &QPushButton::clicked, this, &TfrmGeneral::btOAuth2Click);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(btFind);
    findRow->addWidget(new QLabel(QStringLiteral("for the selected mailbox, from the domain of its user name "
                                                 "(type your e-mail address there)"),
                                  pageMailboxes),
                       1);
    findRow->addWidget(btOAuth2);
    lbPasswordPlace = new QLabel(pageMailboxes);
    lbPasswordPlace->setObjectName(QStringLiteral("lbPasswordPlace"));
    // Stays hidden until showPlainWarning() finds a mailbox that connects without encryption.
    lbPlainWarning = wrapped(QString(), pageMailboxes);
    lbPlainWarning->setStyleSheet(QStringLiteral("color: #b00000"));
    lbPlainWarning->hide();

    auto* layout = new QVBoxLayout(pageMailboxes);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(headings);
    layout->addWidget(scroll, 1);
    layout->addLayout(findRow);
    layout->addWidget(hint);
    layout->addWidget(lbPasswordPlace);
    layout->addWidget(lbPlainWarning);
}

void TfrmGeneral::buildConnection() {
    pageConnection = new QWidget;
    pages->addTab(pageConnection, QStringLiteral("Connection"));
    // The list is filled in FormCreate(); its index is the stored ras value.
    RASComboBox = new QComboBox(pageConnection);
    RASComboBox->setObjectName(QStringLiteral("RASComboBox"));
    RASComboBox->setMinimumWidth(260);
    setHelpContext(RASComboBox, 2350);
    auto* layout = new QVBoxLayout(pageConnection);
    layout->addWidget(new QLabel(QStringLiteral("Specify a default connection to the internet:"), pageConnection));
    layout->addWidget(RASComboBox, 0, Qt::AlignLeft);
    layout->addSpacing(10);
    layout->addWidget(wrapped(QStringLiteral("Select 'none' if you do not dial in to the internet or are using a "
                                             "cable modem or high speed connection."),
                              pageConnection));
    layout->addStretch(1);
}

void TfrmGeneral::buildAutomatic() {
    pageAutomatic = new QWidget;
    pages->addTab(pageAutomatic, QStringLiteral("Automatic"));
    // rbManual and rbAuto are the only radio buttons placed directly on this page, so
    // otherChoice() finds one from the other.
    rbManual = new QRadioButton(QStringLiteral("Check e-mail manually"), pageAutomatic);
    setHelpContext(rbManual, 2050);
    rbAuto = new QRadioButton(QStringLiteral("Check e-mail unattended or automatically"), pageAutomatic);
    rbAuto->setObjectName(QStringLiteral("rbAuto"));
    setHelpContext(rbAuto, 2042);

    pnlManual = new QWidget(pageAutomatic);
    cbConfirmation =
        helpedCheck(QStringLiteral("When deleting messages interactively, ask for confirmation"), 2060, pnlManual);
    cbConfirmation->setObjectName(QStringLiteral("cbConfirmation"));
    cbLaunch = helpedCheck(QStringLiteral("After deleting spam, launch e-mail program if there is e-mail to read"),
                           2070, pnlManual);
    cbLaunch->setObjectName(QStringLiteral("cbLaunch"));
    cbExit = helpedCheck(QStringLiteral("If no mail is on the server, exit after checking e-mail"), 2080, pnlManual);
    cbExit->setObjectName(QStringLiteral("cbExit"));
    auto* manual = new QVBoxLayout(pnlManual);
    manual->setContentsMargins(0, 0, 0, 0);
    manual->addWidget(wrapped(QStringLiteral("These options only apply if checking e-mail manually.  They do not "
                                             "apply when e-mail is checked automatically."),
                              pnlManual));
    manual->addWidget(cbConfirmation);
    manual->addWidget(cbLaunch);
    manual->addWidget(cbExit);
    manual->addStretch(1);

    pnlAuto = new QWidget(pageAutomatic);
    nMinutes = new QSpinBox(pnlAuto);
    nMinutes->setObjectName(QStringLiteral("nMinutes"));
    // Checks run every 2 to 600 minutes.
    nMinutes->setRange(2, 600);
    nMinutes->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue); // a typed 1 keeps the smallest, not 10
    nMinutes->setSingleStep(1);
    setHelpContext(nMinutes, 2040);
    auto* every = new QHBoxLayout;
    every->addWidget(new QLabel(QStringLiteral("Check for mail every "), pnlAuto));
    every->addWidget(nMinutes);
    every->addWidget(new QLabel(QStringLiteral("minutes"), pnlAuto));
    every->addStretch(1);
    // When checked, the sound options are hidden (see cbKillClick).
    cbKill = new QCheckBox(QStringLiteral("Delete spam automatically from all mailboxes - no confirmation?"), pnlAuto);
    cbKill->setObjectName(QStringLiteral("cbKill"));

    pnlSound = new QWidget(pnlAuto);
    cbAlarm = helpedCheck(QStringLiteral("&Play this sound file if there is e-mail on the server"), 2301, pnlSound);
    cbAlarm->setObjectName(QStringLiteral("cbAlarm"));
    cbRepeat = helpedCheck(QStringLiteral("Repeat the alarm until keypress or mouse click?"), 2302, pnlSound);
    cbRepeat->setObjectName(QStringLiteral("cbRepeat"));
    edAlarm = new QLineEdit(pnlSound);
    edAlarm->setObjectName(QStringLiteral("edAlarm"));
    setHelpContext(edAlarm, 2303);
    SpeedButton3 = browseButton(QStyle::SP_DirOpenIcon, QStringLiteral("Browse for sound file"), pnlSound);
    sbTest = new QPushButton(QStringLiteral("Test"), pnlSound);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmGeneral::SpeedButton3Click);
    connect(sbTest, &QPushButton::clicked, this, &TfrmGeneral::sbTestClick);
    auto* file = new QHBoxLayout;
    file->setContentsMargins(20, 0, 0, 0);
    file->addWidget(edAlarm, 1);
    file->addWidget(SpeedButton3);
    file->addWidget(sbTest);
    auto* sound = new QVBoxLayout(pnlSound);
    sound->setContentsMargins(0, 0, 0, 0);
    sound->addWidget(cbAlarm);
    sound->addLayout(file);
    sound->addWidget(cbRepeat);

    auto* automatic = new QVBoxLayout(pnlAuto);
    automatic->setContentsMargins(0, 0, 0, 0);
    automatic->addLayout(every);
    automatic->addWidget(cbKill);
    automatic->addWidget(pnlSound);
    automatic->addStretch(1);

    // The two panels take turns in one place.
    auto* place = new QGridLayout;
    place->setContentsMargins(20, 4, 0, 0);
    // Both panels share one cell; rbManualClick() keeps exactly one of them visible.
    place->addWidget(pnlManual, 0, 0);
    place->addWidget(pnlAuto, 0, 0);

    auto* layout = new QVBoxLayout(pageAutomatic);
    layout->addWidget(new QLabel(QStringLiteral("Veltrane can run unattended and may delete e-mail without "
                                                "confirmation."),
                                 pageAutomatic));
    layout->addWidget(rbManual);
    layout->addWidget(rbAuto);
    layout->addLayout(place, 1);

    // Checking rbAuto unchecks rbManual, so this one connection sees every change between the two.
    connect(rbManual, &QRadioButton::toggled, this, [this] { rbManualClick(); });
    connect(cbKill, &QCheckBox::toggled, this, [this] { cbKillClick(); });
}

void TfrmGeneral::buildStartUp() {
    pageStartUp = new QWidget;
    pages->addTab(pageStartUp, QStringLiteral("Start Up"));
    cbSysTray = new QCheckBox(QStringLiteral("Start Veltrane up in the system tray?"), pageStartUp);
    cbSysTray->setObjectName(QStringLiteral("cbSysTray"));
    // This box is not tied to a stored setting: FormShow() checks it from the system, and OK
    // writes the change through setAutostart().
    cbAutostart = new QCheckBox(QStringLiteral("Start Veltrane when I log in"), pageStartUp);
    auto* layout = new QVBoxLayout(pageStartUp);
    layout->addWidget(cbSysTray);
    for (const char* text :
         {"If this option is checked, the next time you start up Veltrane, it will not display the main screen.  It "
          "instead will start up on the system tray located on the status bar on Windows 95/NT4.",
          "To start from the system tray, right click on the small hammer icon representing Veltrane.",
          "Use this option if you are automatically checking new e-mail in the background.  Changes will not take "
          "effect until the next time you launch Veltrane."}) {
        auto* label = wrapped(QString::fromLatin1(text), pageStartUp);
        label->setContentsMargins(20, 0, 0, 0);
        layout->addWidget(label);
    }
    layout->addSpacing(8);
    layout->addWidget(cbAutostart);
    layout->addStretch(1);
}

void TfrmGeneral::buildActivityLog() {
    pageActivityLog = new QWidget;
    pages->addTab(pageActivityLog, QStringLiteral("Activity Log"));
    Edit1 = new QLineEdit(pageActivityLog);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    setHelpContext(Edit1, 2020);
    SpeedButton1 = browseButton(QStyle::SP_DirOpenIcon, QStringLiteral("Browse for log file"), pageActivityLog);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmGeneral::SpeedButton1Click);
    // The three naming choices are direct children of the same page, so checking one unchecks the
    // others.
    rbAsIs = new QRadioButton(QStringLiteral("&Use the name of the log file AS IS (no changes)?"), pageActivityLog);
    rbAsIs->setObjectName(QStringLiteral("rbAsIs"));
    rbMonth =
        new QRadioButton(QStringLiteral("Automatically pick a new name every &month? (i.e. Jan98.txt, Feb98.txt, ...)"),
                         pageActivityLog);
    rbMonth->setObjectName(QStringLiteral("rbMonth"));
    rbQuarter = new QRadioButton(
        QStringLiteral("Automatically pick a new name every &quarter? (Q1_98.txt, Q2_98.txt, ...)"), pageActivityLog);
    rbQuarter->setObjectName(QStringLiteral("rbQuarter"));
    rbAsIs->setChecked(true);
    btView = new QPushButton(QStringLiteral("&View log file"), pageActivityLog);
    btClear = new QPushButton(QStringLiteral("&Clear log file"), pageActivityLog);
    btStats = new QPushButton(QStringLiteral("View &Statistics"), pageActivityLog);
    btReset = new QPushButton(QStringLiteral("&Reset counter"), pageActivityLog);
    for (QPushButton* b : {btView, btClear, btStats})
        setHelpContext(b, 2021);
    setHelpContext(btReset, 2023);
    for (QPushButton* b : {btView, btClear, btStats, btReset})
        b->setAutoDefault(false);
    connect(btView, &QPushButton::clicked, this, &TfrmGeneral::btViewClick);
    connect(btClear, &QPushButton::clicked, this, &TfrmGeneral::btClearClick);
    connect(btStats, &QPushButton::clicked, this, &TfrmGeneral::btStatsClick);
    connect(btReset, &QPushButton::clicked, this, &TfrmGeneral::btResetClick);
    // A label, not a field: the counter is shown here and changed only by Reset.
    edCount = new QLabel(pageActivityLog);
    edCount->setObjectName(QStringLiteral("edCount"));
    edCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edCount->setMinimumWidth(60);
    QFont bold = edCount->font();
    bold.setBold(true);
    edCount->setFont(bold);

    auto* file = new QHBoxLayout;
    file->addWidget(Edit1, 1);
    file->addWidget(SpeedButton1);
    auto* commands = new QHBoxLayout;
    commands->addWidget(btView);
    commands->addWidget(btClear);
    commands->addWidget(btStats);
    commands->addStretch(1);
    auto* counter = new QHBoxLayout;
    counter->addWidget(edCount);
    counter->addWidget(new QLabel(QStringLiteral("Spams have been deleted up till now"), pageActivityLog));
    counter->addStretch(1);
    counter->addWidget(btReset);

    auto* layout = new QVBoxLayout(pageActivityLog);
    layout->addWidget(new QLabel(QStringLiteral("Store results in activity log file:"), pageActivityLog));
    layout->addLayout(file);
    layout->addWidget(rbAsIs);
    layout->addWidget(rbMonth);
    layout->addWidget(rbQuarter);
    layout->addLayout(commands);
    layout->addLayout(counter);
    layout->addSpacing(8);
    layout->addWidget(buildKeptCopies(pageActivityLog));
    layout->addStretch(1);
}

// The copies a deletion keeps of what it removes from the server, so a wrong deletion can be undone.
QWidget* TfrmGeneral::buildKeptCopies(QWidget* page) {
    // Off, the keep-copies box greys out the age and size settings, which do not apply then.
    auto* group = new QGroupBox(QStringLiteral("Deleted mail"), page);
    cbKeepDeleted = new QCheckBox(
        QStringLiteral("&Keep a copy of every message deleted on the server (menu: Deleted mail)"), group);
    cbKeepDeleted->setObjectName(QStringLiteral("cbKeepDeleted"));
    nKeepDays = new QSpinBox(group);
    nKeepDays->setObjectName(QStringLiteral("nKeepDays"));
    nKeepDays->setRange(1, 3650);
    nKeepDays->setSuffix(QStringLiteral(" days"));
    nKeepLimit = new QSpinBox(group);
    nKeepLimit->setObjectName(QStringLiteral("nKeepLimit"));
    // 0 to 1,048,576 KB, in steps of 512 KB.
    nKeepLimit->setRange(0, 1024 * 1024);
    nKeepLimit->setSingleStep(512);
    nKeepLimit->setSuffix(QStringLiteral(" KB"));
    auto* daysLabel = new QLabel(QStringLiteral("Remove copies older than"), group);
    daysLabel->setBuddy(nKeepDays);
    auto* limitLabel = new QLabel(QStringLiteral("Messages &larger than"), group);
    limitLabel->setBuddy(nKeepLimit);
    auto* limitAfter = new QLabel(QStringLiteral("keep their header only"), group);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 0, 0);
    grid->addWidget(daysLabel, 0, 0);
    grid->addWidget(nKeepDays, 0, 1);
    grid->addWidget(limitLabel, 1, 0);
    grid->addWidget(nKeepLimit, 1, 1);
    grid->addWidget(limitAfter, 1, 2);
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(cbKeepDeleted);
    layout->addLayout(grid);
    // The widget pointers are captured by value; all of them are children of the group, so they
    // live as long as this connection.
    connect(cbKeepDeleted, &QCheckBox::toggled, this, [=, this](bool on) {
        for (QWidget* w :
             {static_cast<QWidget*>(daysLabel), static_cast<QWidget*>(limitLabel), static_cast<QWidget*>(limitAfter),
              static_cast<QWidget*>(nKeepDays), static_cast<QWidget*>(nKeepLimit)})
            w->setEnabled(on);
    });
    return group;
}

void TfrmGeneral::buildMailProgram() {
    pageMailProgram = new QWidget;
    pages->addTab(pageMailProgram, QStringLiteral("Mail program"));
    edMail = new QLineEdit(pageMailProgram);
    edMail->setObjectName(QStringLiteral("edMail"));
    setHelpContext(edMail, 2030);
    SpeedButton2 =
        browseButton(QStyle::SP_FileDialogContentsView, QStringLiteral("Find mail program"), pageMailProgram);
    // The button does nothing when the owner gave no launch command.
    btLaunch = new QPushButton(QStringLiteral("Launch mail program"), pageMailProgram);
    btLaunch->setAutoDefault(false);
    setHelpContext(btLaunch, 2022);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmGeneral::SpeedButton2Click);
    connect(btLaunch, &QPushButton::clicked, this, [this] {
        if (commands_.launchMailProgram)
            commands_.launchMailProgram();
    });
    auto* file = new QHBoxLayout;
    file->addWidget(edMail, 1);
    file->addWidget(SpeedButton2);
    auto* layout = new QVBoxLayout(pageMailProgram);
    layout->addWidget(new QLabel(QStringLiteral("Mail program path/name:"), pageMailProgram));
    layout->addLayout(file);
    layout->addWidget(btLaunch, 0, Qt::AlignLeft);
    layout->addSpacing(10);
    layout->addWidget(
        new QLabel(QStringLiteral("Veltrane does not support AOL, MSN  or Compuserve mail.  Sorry."), pageMailProgram));
    layout->addStretch(1);
}

// The controls write the live copy as the user changes them; loadControls() shows it.
void TfrmGeneral::connectModel() {
    // The mailbox lambdas capture the accounts by reference, so every change reaches
    // parts_.accounts directly; the text helper adds the loading_ check to every text field it
    // connects.
    MailboxAccounts& a = parts_.accounts;
    auto text = [this](QLineEdit* edit, auto write) {
        connect(edit, &QLineEdit::textChanged, this, [this, write](const QString& t) {
            if (!loading_)
                write(t);
        });
    };
    for (int i = 0; i < 12; ++i) {
        const int n = i + 1;
        // securityFollowsServer_ holds one flag per mailbox. While a mailbox's flag is set, its
        // security is recomputed from the server text on each keystroke.
        connect(edServe[i], &QLineEdit::textChanged, this, [this, &a, n](const QString& t) {
            if (loading_)
                return;
            // A mailbox getting its first server gets the protection its address suggests, also
            // while the address is still being typed (":110" comes last), until the user picks one.
            if (a.account(n).server.empty())
                securityFollowsServer_[static_cast<size_t>(n - 1)] = true;
            if (securityFollowsServer_[static_cast<size_t>(n - 1)])
                a.choices(n).security = DefaultSecurityForNewMailbox(typed(t));
            // The server is stored after the empty check, so that check sees the value from before
            // this keystroke.
            a.account(n).server = typed(t);
            showSecurity(n);
        });
        // activated is emitted only for a choice the user makes, so no loading_ check is needed.
        // The index is clamped to the three items, and the user's pick stops security from
        // following the server.
        connect(cbSecurity[i], &QComboBox::activated, this, [this, &a, n](int index) {
            const ConnectionSecurity chosen[] = {ConnectionSecurity::Tls, ConnectionSecurity::StartTls,
                                                 ConnectionSecurity::None};
            a.choices(n).security = chosen[std::clamp(index, 0, 2)];
            securityFollowsServer_[static_cast<size_t>(n - 1)] = false;
            showSecurity(n);
        });
        // This signal also fires when the code sets the index: loadControls() does this with
        // loading_ set, and btFindClick() stores the same login again itself.
        connect(cbLogin[i], &QComboBox::currentIndexChanged, this, [this, &a, n](int index) {
            if (loading_)
                return;
            if (index >= 0 && index < static_cast<int>(std::size(LoginMethods)))
                a.choices(n).login = LoginMethods[static_cast<size_t>(index)];
        });
        text(edName[i], [&a, n](const QString& t) { a.account(n).userName = typed(t); });
        text(edPass[i], [&a, n](const QString& t) { a.account(n).password = typed(t); });
        // Only the button that becomes checked writes the selected mailbox; the one that is
        // unchecked fires with false and is ignored.
        connect(rb[i], &QRadioButton::toggled, this, [this, &a, n](bool on) {
            if (on && !loading_)
                a.selected = n;
        });
    }
    // std::visit sends each row to the bindSetting overload for its kind: flag, number, path, text
    // or log naming.
    for (const GeneralRow& row : generalSettingRows())
        std::visit([this](const auto& r) { bindSetting(r); }, row);
}

// -- The general settings' controls ------------------------------------------------------------
// Each row of generalSettingRows() names the control that edits its field: loadControls() shows
// the live copy in it, and the user's changes write the live copy.

namespace {

// The control a row names. Every row has one: tests/ui/general_test.cpp edits each through it.
QWidget* settingControl(const QWidget* window, std::string_view name) {
    // findChild searches the whole window for the object name. A missing control logs a warning
    // and returns null, and every caller then skips the row.
    const QString objectName = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    auto* control = window->findChild<QWidget*>(objectName);
    if (!control)
        qWarning("The general settings window has no control %s", qPrintable(objectName));
    return control;
}

// A radio button cannot be unchecked: its false is the other button of its group.
QAbstractButton* otherChoice(const QAbstractButton* button) {
    // Returns the first radio button beside this one under the same parent, or null when there is
    // none; for a pair such as rbManual and rbAuto, that is the other button.
    for (QRadioButton* sibling : button->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        if (sibling != button)
            return sibling;
    return nullptr;
}

} // namespace

// The value is read before the null check, but it is used only with a control. Unchecking an
// auto-exclusive radio button has no effect, so a false is shown by checking its sibling.
void TfrmGeneral::loadSetting(const FlagRow& row) {
    auto* button = qobject_cast<QAbstractButton*>(settingControl(this, row.control));
    const bool on = parts_.settings.*row.field;
    if (!button)
        return;
    if (on || !button->autoExclusive())
        button->setChecked(on);
    else if (QAbstractButton* other = otherChoice(button))
        other->setChecked(true);
}

// For a radio button, the toggle to false that comes when its sibling is checked writes false into
// the field.
void TfrmGeneral::bindSetting(const FlagRow& row) {
    if (auto* button = qobject_cast<QAbstractButton*>(settingControl(this, row.control)))
        connect(button, &QAbstractButton::toggled, this, [this, field = row.field](bool on) {
            if (!loading_)
                parts_.settings.*field = on;
        });
}

// An out-of-range index shows the first item; for example, a stored 5 with three items shows item
// 0. A spin box clamps the value to its own range.
void TfrmGeneral::loadSetting(const NumberRow& row) {
    const int value = parts_.settings.*row.field;
    QWidget* control = settingControl(this, row.control);
    if (auto* list = qobject_cast<QComboBox*>(control))
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : 0);
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(value);
}

// A combo box reports -1 when it has no current item, and that is stored as 0.
void TfrmGeneral::bindSetting(const NumberRow& row) {
    const auto write = [this, field = row.field](int value) {
        if (!loading_)
            parts_.settings.*field = value;
    };
    QWidget* control = settingControl(this, row.control);
    if (auto* list = qobject_cast<QComboBox*>(control))
        connect(list, &QComboBox::currentIndexChanged, this, [write](int index) { write(std::max(index, 0)); });
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        connect(spin, &QSpinBox::valueChanged, this, write);
}

void TfrmGeneral::loadSetting(const PathRow& row) {
    if (auto* edit = qobject_cast<QLineEdit*>(settingControl(this, row.control)))
        edit->setText(parts_.settings.*row.field);
}

void TfrmGeneral::bindSetting(const PathRow& row) {
    if (auto* edit = qobject_cast<QLineEdit*>(settingControl(this, row.control)))
        connect(edit, &QLineEdit::textChanged, this, [this, field = row.field](const QString& text) {
            if (!loading_)
                parts_.settings.*field = text;
        });
}

// Text rows only show their value; bindSetting for them connects nothing.
void TfrmGeneral::loadSetting(const TextRow& row) {
    if (auto* label = qobject_cast<QLabel*>(settingControl(this, row.control)))
        label->setText(shown(parts_.settings.*row.field));
}

void TfrmGeneral::bindSetting(const TextRow&) {} // a label only shows its value

// The stored naming is used as an index into the row's controls; a value outside the list leaves
// the buttons as they are.
void TfrmGeneral::loadSetting(const NamingRow& row) {
    const auto chosen = static_cast<size_t>(parts_.settings.*row.field);
    if (chosen < row.controls.size())
        if (auto* button = qobject_cast<QAbstractButton*>(settingControl(this, row.controls[chosen])))
            button->setChecked(true);
}

// The n-th control of the row stands for the naming value n, and only the button that becomes
// checked writes it.
void TfrmGeneral::bindSetting(const NamingRow& row) {
    int value = 0;
    for (const std::string_view control : row.controls) {
        const auto naming = static_cast<LogNaming>(value++);
        if (auto* button = qobject_cast<QAbstractButton*>(settingControl(this, control)))
            connect(button, &QAbstractButton::toggled, this, [this, field = row.field, naming](bool on) {
                if (on && !loading_)
                    parts_.settings.*field = naming;
            });
    }
}

// n runs from 1 to 12. The value shown is the setting the mailbox's checks will use: a stored
// choice is taken as it is, and with no stored choice the mailbox's server decides.
void TfrmGeneral::showSecurity(int n) {
    const MailboxAccounts& a = parts_.accounts;
    const std::string& server = a.account(n).server;
    std::optional<ConnectionSecurity> security = a.choices(n).security;
    // A mailbox stored before it had a setting shows what its checks will use; an unused one, what
    // it will start on.
    if (!security && server.empty())
        security = DefaultSecurityForNewMailbox(server);
    else if (!security)
        security = SecurityOfStoredMailbox(server, 110, ServerMemory(dataFile(QStringLiteral("pop3servers.txt"))));
    // SecurityFor() works out the security that this server and setting will use, and that is what
    // the list shows.
    const ConnectionSecurity used = SecurityFor(ServerFor(server, 110, security), security);
    // The blocker keeps this index change from reaching any connected slot; the live copy is not
    // changed here.
    const QSignalBlocker blocker(cbSecurity[static_cast<size_t>(n - 1)]);
    cbSecurity[static_cast<size_t>(n - 1)]->setCurrentIndex(used == ConnectionSecurity::Tls        ? 0
                                                            : used == ConnectionSecurity::StartTls ? 1
                                                                                                   : 2);
    showPlainWarning();
}

// Lists each mailbox that has a server and shows None, for example "mailbox 2, 5 connect without
// encryption"; with a single mailbox the verb becomes "connects".
void TfrmGeneral::showPlainWarning() {
    QStringList plain;
    for (int i = 0; i < 12; ++i)
        if (!parts_.accounts.account(i + 1).server.empty() && cbSecurity[static_cast<size_t>(i)]->currentIndex() == 2)
            plain << QString::number(i + 1);
    lbPlainWarning->setText(
        plain.isEmpty() ? QString()
                        : QStringLiteral("Warning: mailbox %1 connect%2 without encryption; the password and the mail "
                                         "can be read by anyone on the way.")
                              .arg(plain.join(QStringLiteral(", ")), plain.size() == 1 ? "s" : ""));
    lbPlainWarning->setVisible(!plain.isEmpty());
}

void TfrmGeneral::loadControls() {
    const GeneralSettings& s = parts_.settings;
    const MailboxAccounts& a = parts_.accounts;
    // loading_ stays set for the whole fill, so the handlers from connectModel() and bindSetting()
    // do not write the shown values back.
    loading_ = true;
    for (int i = 0; i < 12; ++i) {
        const MailboxAccount& account = a.account(i + 1);
        edServe[i]->setText(shown(account.server));
        edName[i]->setText(shown(account.userName));
        edPass[i]->setText(shown(account.password));
        const LoginMethod login = a.choices(i + 1).login;
        cbLogin[i]->setCurrentIndex(loginIndex(login));
        showSecurity(i + 1);
    }
    // Assumes a.selected is between 1 and 12.
    rb[a.selected - 1]->setChecked(true);
    for (const GeneralRow& row : generalSettingRows())
        std::visit([this](const auto& r) { loadSetting(r); }, row);
    // Emitting the signal directly also runs the handler when the box's state does not change;
    // setChecked would stay silent then.
    emit cbKeepDeleted->toggled(s.keepDeleted); // the day and size fields follow the box
    loading_ = false;
    // The panel handlers check no flag and read only the controls, so calling them here makes the
    // panels match the loaded state even when no toggle fired.
    rbManualClick();
    cbKillClick();
}

// -- Creation and showing ----------------------------------------------------------------------

void TfrmGeneral::FormCreate() {
    // Runs before any value is shown, so it records each field's own background colour.
    ColorEdits();
    // Filled before the read: the first item becomes current, and that would write "None" over
    // the stored entry.
    RASComboBox->addItem(QStringLiteral("None"));
    // The system's dial-up entries follow "None", so a stored index of 0 always means "None".
    RASComboBox->addItems(commands_.dialUpEntries);
    if (Status read = ReadGeneralSettings(parts_.settings); !read.ok())
        parts_.boxes.error(read.error());
    // A stored entry that the system no longer has falls back to "None".
    if (parts_.settings.ras < 0 || parts_.settings.ras >= RASComboBox->count())
        parts_.settings.ras = 0;
    // FormCreate reads the stored mailboxes and fills the controls only once the Mailboxes tab is
    // shown.
    pages->setCurrentWidget(pageMailboxes);
    if (Status read = readServerSettings(parts_.settings, parts_.accounts, cipher_); !read.ok())
        parts_.boxes.error(read.error());
    // FirstRun is decided once, when the window is created: mailbox 1 had neither a server nor a
    // user name.
    FirstRun = parts_.accounts.account(1).server.empty() && parts_.accounts.account(1).userName.empty();
    loadControls();
}

// FormShow() runs before the base class handles the show, and only for shows the program asks for,
// so restoring a minimized window does not reload anything.
void TfrmGeneral::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmGeneral::hideEvent(QHideEvent* event) {
    // A repeating test sound does not outlive the window.
    if (!event->spontaneous() && sbTest->text() == QLatin1String("Stop")) {
        sbTest->setText(QStringLiteral("Test"));
        parts_.sound.stop();
    }
    QDialog::hideEvent(event);
}

// Each show reads the stored mailboxes again, fills in missing defaults, takes the snapshots that
// OK compares against, and loads the controls last.
void TfrmGeneral::FormShow() {
    GeneralSettings& s = parts_.settings;
    MailboxAccounts& a = parts_.accounts;
    if (Status read = readServerSettings(s, a, cipher_); !read.ok())
        parts_.boxes.error(read.error());
    // Asked from the window's own loop once it is up: waiting for the keyring runs the event loop,
    // which must not happen in the middle of showing the window.
    QTimer::singleShot(0, this, [this] {
        // The timer fires after the event loop starts again, once the window is showing.
        lbPasswordPlace->setText(QString::fromStdString(passwordPlaceText(DesktopKeyring::instance())));
    });
    if (a.account(1).server.empty())
        proposeMailbox1(a, commands_.desktop);
    if (s.mailer.isEmpty()) {
        s.mailer = GetMailPath(commands_.desktop);
        // Launching after spam is turned on only when the user has never made that choice.
        if (!s.mailer.isEmpty() && !launchChosen())
            s.launch = true;
    }
    if (s.alarmFile.isEmpty())
        s.alarmFile = dataFile(QStringLiteral("harptune.wav"));
    if (s.logFile.isEmpty())
        s.logFile = dataFile(QStringLiteral("logfile.txt"));
    // The states at show time: OK warns about automatic deletion or a Start Up change only when
    // the state differs from these.
    KillAtShow = s.kill;
    SysTrayAtShow = s.sysTray;
    AutostartAtShow = autostartEnabled();
    cbAutostart->setChecked(AutostartAtShow);
    AddMyselfFromPopToHeader();
    // The log file name is adjusted to the naming mode and today's date from the clock.
    s.logFile = namedLogFile(s.logFile, s.logNaming, parts_.clock.now().date());
    loadControls();
}

void TfrmGeneral::AddMyselfFromPopToHeader() {
    // Without a user name the rule would look for the empty text, which no To line "contains": it
    // would mark every message of mailbox 1 for deletion. It waits for a name, shown or typed.
    if (!FirstRun || blankRuleText(parts_.accounts.account(1).userName))
        return;
    // The rule goes into row 1 of the header rules.
    RuleList& header = parts_.rules.header;
    // A list of exactly two rows whose row 1 is blank counts as empty, and that row is reused;
    // otherwise a new row 1 is inserted and the existing rules move down.
    bool noRules = header.rowCount() == 2;
    for (int c = 0; c < header.columnCount() && noRules; ++c)
        noRules = header.cell(c, 1).empty();
    if (!noRules)
        header.insertRow(1);
    // The rule marks for deletion any mailbox 1 message whose To line does not contain the user
    // name, with no case matching and a hit count of 0.
    header.setCell(SubjectColumn::What, 1, std::string(RuleText::ToDoesNotContain));
    header.setCell(SubjectColumn::Matches, 1,
                   parts_.accounts.account(1).userName + std::string(RuleText::MailboxSeparator) + "1");
    header.setCell(SubjectColumn::Case, 1, std::string(RuleText::No));
    header.setCell(SubjectColumn::Delete, 1, std::string(RuleText::Yes));
    header.setCell(SubjectColumn::Hits, 1, "0");
    CheckGridAdv(header, 1, true);
    // A rule file that cannot be written keeps its old rules; the user hears of it, as from any save.
    (void)saveRuleFiles(parts_.rules, parts_.boxes);
    // Cleared so the rule is added at most once in the window's lifetime.
    FirstRun = false;
}

// -- Field colours ----------------------------------------------------------------------------

void TfrmGeneral::ColorEdits() {
    // The text field inside a spin box is skipped, and the spin box itself is coloured instead.
    // Each field's own Base colour is stored and then replaced by the button colour.
    QList<QWidget*> fields;
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (!qobject_cast<QSpinBox*>(e->parentWidget()))
            fields << e;
    for (QSpinBox* s : findChildren<QSpinBox*>())
        fields << s;
    for (QWidget* field : fields) {
        field->setProperty(OriginalBase, field->palette().color(QPalette::Base));
        QPalette p = field->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        field->setPalette(p);
        field->installEventFilter(this);
    }
}

// While a field has focus, it shows its own background colour, and it goes back to the button
// colour when focus leaves. The event is always passed on.
bool TfrmGeneral::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        auto* field = qobject_cast<QWidget*>(watched);
        if (field && field->property(OriginalBase).isValid()) {
            QPalette p = field->palette();
            p.setColor(QPalette::Base, event->type() == QEvent::FocusIn ? field->property(OriginalBase).value<QColor>()
                                                                        : p.color(QPalette::Button));
            field->setPalette(p);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// -- Panels ------------------------------------------------------------------------------------

void TfrmGeneral::rbManualClick() {
    // The choice is read from rbAuto, so with neither button checked the manual panel shows.
    const bool manual = !rbAuto->isChecked();
    pnlManual->setVisible(manual);
    pnlAuto->setVisible(!manual);
}

// The sound options are hidden while spam is deleted automatically.
void TfrmGeneral::cbKillClick() {
    pnlSound->setVisible(!cbKill->isChecked());
}

// -- OK, Cancel, Help -------------------------------------------------------------------------

bool TfrmGeneral::logFolderReady() {
    // An empty path needs no folder. mkpath also succeeds when the folder already exists.
    QString path = parts_.settings.logFile;
    if (path.isEmpty())
        return true;
    // A bare name (the monthly and quarterly names of a bare name are bare too) is a file of the
    // data folder, where the program runs.
    if (!path.contains('/')) {
        // For example, "Jan98.txt" becomes the data folder's Jan98.txt, and the field shows that
        // full path.
        path = dataFile(path);
        Edit1->setText(path);
    }
    if (QDir().mkpath(QFileInfo(path).path()))
        return true;
    parts_.boxes.error("Unable to create directory");
    pages->setCurrentWidget(pageActivityLog);
    Edit1->setFocus();
    return false;
}

// A field number other than Server or UserName puts focus on the password field.
void TfrmGeneral::showMailboxField(int mailbox, int field) {
    pages->setCurrentWidget(pageMailboxes);
    const size_t i = static_cast<size_t>(mailbox - 1);
    QLineEdit* edit = field == static_cast<int>(AccountsSaveResult::Field::Server)     ? edServe[i]
                      : field == static_cast<int>(AccountsSaveResult::Field::UserName) ? edName[i]
                                                                                       : edPass[i];
    edit->setFocus();
}

// Order matters. The log folder is checked before anything is saved; a failed general save stops
// before the accounts are saved; and a failed account save keeps the window open with focus on the
// field that needs filling.
void TfrmGeneral::btOKClick() {
    GeneralSettings& s = parts_.settings;
    if (!logFolderReady())
        return;
    // The warning comes once per show: KillAtShow is set, so a second OK in the same show stays
    // silent.
    if (s.kill && !KillAtShow && s.automatic) {
        parts_.boxes.warning("Just a warning that you selected to automatically delete marked messages without "
                             "confirmation.  It is possible to OVER delete by using this setting.");
        KillAtShow = true;
    }
    if (s.sysTray != SysTrayAtShow) {
        parts_.boxes.information("Exit and restart for the Start Up changes to take effect.");
        SysTrayAtShow = s.sysTray;
    }
    // The stored autostart entry points to the running program unless the owner names another
    // program file.
    if (cbAutostart->isChecked() != AutostartAtShow) {
        const QString program =
            commands_.programFile.isEmpty() ? QCoreApplication::applicationFilePath() : commands_.programFile;
        if (Status written = setAutostart(cbAutostart->isChecked(), program); !written.ok())
            parts_.boxes.error(written.error());
        // The state is read back from the system, so a failed write is seen at the next OK or
        // Cancel.
        AutostartAtShow = autostartEnabled();
    }
    if (Status saved = SaveGeneralSettings(s); !saved.ok()) {
        parts_.boxes.error(saved.error());
        return;
    }
    const AccountsSaveResult accounts = saveServerSettings(parts_.accounts, cipher_);
    if (!accounts.ok()) {
        parts_.boxes.error(accounts.status.error());
        if (accounts.mailbox >= 1 && accounts.mailbox <= 12)
            showMailboxField(accounts.mailbox, static_cast<int>(accounts.missing));
        return;
    }
    AddMyselfFromPopToHeader(); // mailbox 1 got its first user name in this window
    accept();
}

void TfrmGeneral::btCancelClick() {
    reject();
}

void TfrmGeneral::reject() {
    // Cancel throws away the live changes by reading both settings files again, with the same
    // fallback for a dial-up entry that no longer exists. It then reloads the controls and puts
    // the autostart box back to its state at show time.
    if (Status read = ReadGeneralSettings(parts_.settings); !read.ok())
        parts_.boxes.error(read.error());
    if (Status read = readServerSettings(parts_.settings, parts_.accounts, cipher_); !read.ok())
        parts_.boxes.error(read.error());
    if (parts_.settings.ras < 0 || parts_.settings.ras >= RASComboBox->count())
        parts_.settings.ras = 0;
    loadControls();
    cbAutostart->setChecked(AutostartAtShow);
    QDialog::reject();
}

void TfrmGeneral::btHelpClick() {
    // Opens the same help topic as the window's own help.
    showHelpTopic(help::GeneralSettings, parts_.boxes);
}

// -- Find settings -----------------------------------------------------------------------------

namespace {

// Parsed once, on first use. A table that cannot be opened stays empty, so every lookup then fails
// over to the "not found" message.
const ProviderTable& shippedProviders() {
    static const ProviderTable table = [] {
        initPictures(); // the program's resources, the table among them
        QFile file(QStringLiteral(":/veltrane/providers.txt"));
        ProviderTable parsed;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            (void)ProviderTable::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())), parsed);
        }
        return parsed;
    }();
    return table;
}

} // namespace

// Looks up the selected mailbox by the domain of its user name: DNS records first, then the
// shipped table; if neither has it, the user is told, with the DNS error when there was one.
void TfrmGeneral::btFindClick() {
    MailboxAccounts& a = parts_.accounts;
    const int n = a.selected;
    const size_t i = static_cast<size_t>(n - 1);
    const std::string number = std::to_string(n);
    const std::string domain = addressDomain(a.account(n).userName);
    if (domain.empty()) {
        parts_.boxes.error("Type the e-mail address of mailbox " + number +
                           " as its user name first: its domain tells where to look for the settings.");
        edName[i]->setFocus();
        return;
    }

    // The lookup blocks, so the wait cursor shows and the button is off until it returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btFind->setEnabled(false);
    const Pop3ServiceResult dns = commands_.findService(domain);
    btFind->setEnabled(true);
    QApplication::restoreOverrideCursor();

    std::string server, source, note;
    ConnectionSecurity security = ConnectionSecurity::Tls;
    LoginMethod login = LoginMethod::Automatic;
    // A DNS record flagged TLS gives TLS; otherwise it gives STARTTLS.
    if (dns.service) {
        security = dns.service->tls ? ConnectionSecurity::Tls : ConnectionSecurity::StartTls;
        server = pop3ServerField(dns.service->host, dns.service->port, security);
        source = "the DNS records of " + domain;
    } else if (const std::optional<ProviderSettings> p = shippedProviders().find(domain)) {
        // A provider without a server gives only its note, and the mailbox is left as it was.
        if (p->server.empty()) {
            parts_.boxes.information(p->note);
            return;
        }
        // Filling a login that is bound to fail would only end in a refusal at the first check.
        if (p->oauth2) {
            parts_.boxes.warning(p->note + " Veltrane cannot sign in that way yet, so mailbox " + number +
                                 " is left as it was.");
            return;
        }
        security = p->security;
        server = pop3ServerField(p->server, p->port, security);
        login = p->login;
        note = p->note;
        source = "Veltrane's table of common providers";
    } else {
        parts_.boxes.information("No POP3 settings for " + domain + " were found" +
                                 (dns.error.empty() ? std::string() : " (the DNS lookup failed: " + dns.error + ")") +
                                 ". Your provider's help pages name its POP server, port and security.");
        return;
    }

    // Setting the text first runs the server handler, which may store a security worked out from
    // the server; the lines below then store the security that was found and stop it from
    // following the server.
    edServe[i]->setText(shown(server));
    a.choices(n).security = security;
    securityFollowsServer_[i] = false;
    showSecurity(n);
    // The index change stores the login through its handler; the direct assignment also covers the
    // case where the index did not change.
    cbLogin[i]->setCurrentIndex(loginIndex(login));
    a.choices(n).login = login;
    parts_.boxes.information("Mailbox " + number + " is filled in from " + source + ": server " + server +
                             ", security " + std::string(securityWord(security)) +
                             ". Check it, then press OK to keep it." + (note.empty() ? "" : "\n\n" + note));
}

// Runs for the selected mailbox. The test hook runs once the window's own loop has started, and
// the choices are copied back only when the window is accepted.
void TfrmGeneral::btOAuth2Click() {
    MailboxAccounts& a = parts_.accounts;
    const int n = a.selected;
    TfrmOAuth2 window(n, a.oauth2(n), parts_.boxes, {commands_.openBrowser, commands_.refreshTokens}, this);
    if (onOAuth2Window)
        QTimer::singleShot(0, &window, [this, &window] { onOAuth2Window(window); });
    if (window.exec() == QDialog::Accepted)
        a.oauth2(n) = window.choices();
}

// -- Activity log ------------------------------------------------------------------------------

void TfrmGeneral::btViewClick() {
    const QString path = parts_.settings.logFile;
    // A bare name is looked up in the data folder. The checks run in order: no name, no such file,
    // no program to open it.
    const QString file = QDir::toNativeSeparators(path.contains('/') ? path : dataFile(path));
    if (path.isEmpty())
        parts_.boxes.error("Unable to open log file: no log file is named on this page.");
    else if (!QFileInfo(file).isFile())
        parts_.boxes.error("Unable to open log file: " + file.toStdString() + " does not exist yet.");
    else if (!commands_.openFile(QUrl::fromLocalFile(file)))
        parts_.boxes.error("Unable to open log file: no program to view " + file.toStdString() +
                           " was found. Open it in a text editor.");
}

void TfrmGeneral::btClearClick() {
    if (!parts_.boxes.confirm("If you answer Yes, you will lose any statistics related to this log file. Really "
                              "clear out log file?"))
        return;
    // The path comes from the field as it stands, not from the stored setting, and only a regular
    // file is removed.
    const QString path = Edit1->text();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
}

void TfrmGeneral::btStatsClick() {
    if (commands_.showStatistics)
        commands_.showStatistics();
}

void TfrmGeneral::btResetClick() {
    if (!parts_.boxes.confirm("Really reset spam counter?"))
        return;
    // The counter is stored as text; the label is set directly because text rows have no binding.
    parts_.settings.count = "0";
    edCount->setText(QStringLiteral("0"));
}

void TfrmGeneral::SpeedButton1Click() {
    QFileDialog dialog(this, QString(), Edit1->text(), QStringLiteral("Text files (*.txt);;All files (*)"));
    // Save mode lets the user name a log file that does not exist yet, and a name typed without a
    // suffix gets .txt.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(Edit1->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Edit1->setText(dialog.selectedFiles().first());
}

// -- Alarm -------------------------------------------------------------------------------------

void TfrmGeneral::SpeedButton3Click() {
    // Only an existing file can be picked.
    QFileDialog dialog(this, QString(), edAlarm->text(), QStringLiteral("Sound files (*.wav);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.selectFile(edAlarm->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edAlarm->setText(dialog.selectedFiles().first());
}

void TfrmGeneral::sbTestClick() {
    const QString file = edAlarm->text();
    const bool exists = QFileInfo(file).isFile();
    // The button becomes Stop only for a repeating sound; a single play leaves it as Test. A
    // missing file plays nothing, but the caption still changes.
    if (sbTest->text() == QLatin1String("Test")) {
        if (cbRepeat->isChecked())
            sbTest->setText(QStringLiteral("Stop"));
        if (exists)
            parts_.sound.play(file, cbRepeat->isChecked());
    } else {
        sbTest->setText(QStringLiteral("Test"));
        if (exists)
            parts_.sound.stop();
    }
}

// -- Mail program ------------------------------------------------------------------------------

void TfrmGeneral::SpeedButton2Click() {
    // Searches for the mail program from the home folder, in the desktop's program folders; the
    // path found goes into the field only on accept.
    TfrmMailProgramSearch search(commands_.desktop.home, parts_.boxes, this);
    search.SearchFolders = programSearchFolders(commands_.desktop);
    if (search.exec() == QDialog::Accepted)
        edMail->setText(search.ProgramPath);
}

} // namespace veltrane
