/*
 * Builds and runs the main window: picture buttons in a title panel, a sortable message list, a
 * popup options panel, a tray menu and two status panels. Every command is forwarded to the model
 * held in model_. The window also carries out the model's view calls (status text, progress
 * window, list row updates, button states), so control runs from user input to the model and back
 * through those methods. A TimerPool drives two triggers: the mail check and the splash removal.
 * An application-wide event filter turns unmodified letter releases into commands. FormCreate,
 * called last by the constructor, reads the start-up values and sets up the blacklist and mailbox.
 */
#include "ui/rmmain.h"

#include "base/datafolder.h"
#include "base/soundplayer.h"
#include "message/markstate.h"
#include "rules/rulebook.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "ui/About.h"
#include "ui/chartmain.h"
#include "ui/deletedMail.h"
#include "ui/general.h"
#include "ui/help.h"
#include "ui/messagelistmodel.h"
#include "ui/messagelistview.h"
#include "ui/optRetrieve.h"
#include "ui/optsmain.h"
#include "ui/pictures.h"
#include "ui/qDelete.h"
#include "ui/splash.h"
#include "ui/uitext.h"
#include "ui/vheader.h"
#include "ui/which.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace veltrane {

namespace {

// The maker's name and web address, shown in the status bar until the first status text.
const QString MakerText = QStringLiteral("Quorvell - www.quorvell.example");
const QString SloganText = QStringLiteral("Veltrane - eliminate junk e-mail!");
const QString HelpPanelText = QStringLiteral("Right click for more options, double click to mark");

// The strip above the list: layoutCentral puts the list's top edge here, and the button row sits 3
// pixels above its bottom.
constexpr int TitlePanelHeight = 113;
constexpr int StatusTextRoom = 350; // kept for the status text before the help text shrinks
constexpr QSize RowButton{51, 75};
// The five options-popup buttons are placed side by side from x = 2, so each left edge steps by
// 54.
constexpr QSize PanelButton{54, 64};

// Pixel size rather than point size keeps the title a fixed number of pixels high; the Serif hint
// lets Qt pick a serif face if the named family is missing.
QFont timesFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The letters FormKeyUp answers to.
bool isShortcutKey(int key) {
    // Must hold the letters FormKeyUp switches on, plus X. Otherwise eventFilter would let the
    // list's type-ahead move the selection before the release command acts.
    switch (key) {
    case Qt::Key_C:
    case Qt::Key_M:
    case Qt::Key_D:
    case Qt::Key_X:
    case Qt::Key_L:
    case Qt::Key_R:
    case Qt::Key_A:
        return true;
    default:
        return false;
    }
}

// A status bar panel that cuts a text too long for it with an ellipsis (the whole text in its
// tooltip), instead of drawing it over its neighbour or forcing the window wider.
class StatusPanel final : public QLabel {
public:
    explicit StatusPanel(const QString& text) : QLabel(text) {}
    // A zero minimum width lets the status bar shrink the panel below its text, which paintEvent
    // then shortens with an ellipsis.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Two pixels of margin on each side.
        const QRect area = contentsRect().adjusted(2, 0, -2, 0);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        // The tooltip is cleared when the whole text fits and holds the full text only when it was
        // cut.
        setToolTip(shown == text() ? QString() : text());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

} // namespace

// -- PictureButton ---------------------------------------------------------------------------

PictureButton::PictureButton(const QString& caption, QSize size, QWidget* parent)
    : QAbstractButton(parent), size_(size) {
    setText(caption); // the ampersand's letter becomes the button's Alt shortcut
    setFixedSize(size);
    // StrongFocus lets both Tab and clicks give focus, which switches paintEvent to the focused
    // picture and draws the focus frame.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void PictureButton::setPictures(const QIcon& normal, const QIcon& focused) {
    normal_ = normal;
    focused_ = focused;
    update();
}

void PictureButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect();
    const bool down = isDown();
    // A disabled button under the pointer stays flat, but a pressed one is always drawn, sunken.
    if ((hovered_ && isEnabled()) || down) {
        // Flat until the pointer comes near, like a toolbar button.
        QStyleOptionButton option;
        option.initFrom(this);
        option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        option.rect = area;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &p, this);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame is inset 2 pixels so the raised panel's edge does not cover it.
        focus.rect = area.adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
    const int pictureSize = 28; // three lines of caption fit below it
    const QIcon& icon = hasFocus() ? focused_ : normal_;
    // The picture is centred across the button and drawn one pixel lower while pressed: on a
    // 51-wide row button it starts at x = (51 - 28) / 2 = 11, y = 3.
    const QRect pictureRect((area.width() - pictureSize) / 2, 3 + (down ? 1 : 0), pictureSize, pictureSize);
    icon.paint(&p, pictureRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // The caption box starts 2 pixels under the picture and takes the rest. On a 75-high button
    // the picture's bottom is y = 30, so the text gets y = 32, height 75 - 30 - 3 = 42, width 47.
    const QRect textRect(2, pictureRect.bottom() + 2, area.width() - 4, area.height() - pictureRect.bottom() - 3);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    // TextShowMnemonic draws the letter after the ampersand underlined instead of showing the
    // ampersand.
    style()->drawItemText(&p, textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic,
                          palette(), isEnabled(), text(), QPalette::ButtonText);
}

// -- TfrmMain --------------------------------------------------------------------------------

TfrmMain::TfrmMain(const Parts& parts, TfrmSplash* splash, const Options& options)
    : parts_(parts), options_(options), boxes_(parts.boxes, [this] { hideSplash(); }),
      domains_(resolver_, parts.rules.options), blocklists_(resolver_, parts.rules.options),
      senderChecks_(blacklist_, domains_, &blocklists_),
      model_(*this, parts.rules, parts.settings, parts.accounts, parts.clock), splash_(splash) {
    setObjectName("frmMain");
    setWindowTitle(QStringLiteral("Veltrane"));
    // The classifier gets a pointer to a member of this window, so it is valid only while the
    // window exists.
    model_.classifier().setSenderChecks(&senderChecks_);

    auto* central = new QWidget(this);
    central->setMinimumSize(0, 0);
    titlePanel_ = new QWidget(central);
    // The title panel must exist before buildOptionsPanel and FormCreate, which use its buttons.
    buildTitlePanel(titlePanel_);
    buildList(central);
    setCentralWidget(central);
    buildOptionsPanel();

    statusPanel1 = new StatusPanel(HelpPanelText);
    statusPanel2 = new StatusPanel(MakerText);
    // Panel 1 starts at 300 pixels and resizeEvent narrows it. Panel 2 ignores its text's width,
    // so it takes what is left and elides.
    statusPanel1->setFixedWidth(300);
    statusPanel2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(statusPanel1);
    statusBar()->addWidget(statusPanel2, 1);
    statusBar()->setSizeGripEnabled(true);

    buildTray();
    installHelp(this, help::Contents, boxes_);
    trayAnimation_.setInterval(500);
    // Every 500 ms trayFrame_ flips between 0 and 1, alternating the two tray pictures;
    // setTrayAnimated starts and stops this.
    connect(&trayAnimation_, &QTimer::timeout, this, [this] {
        trayFrame_ = 1 - trayFrame_;
        trayIcon->setIcon(picture(trayFrame_ == 0 ? QStringLiteral("anim1") : QStringLiteral("anim2")));
    });

    // The window cannot be made smaller than this inside its frame.
    setMinimumSize(476, 70);
    // A default size centred on the primary screen comes first, so restorePlace changes it only
    // when it finds a saved geometry.
    resize(650, 435);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - frameGeometry().center());
    restorePlace();

    qApp->installEventFilter(this); // keys reach the window before its controls
    // FormCreate comes last because it uses the tray icon, buttons, timers and list built above.
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // Removed first, so no key event reaches the filter while members are being torn down.
    qApp->removeEventFilter(this);
    // The list and its model read the entries, which go before the child widgets do; and the
    // client's last events must not reach a half-destroyed window.
    delete ListView1;
    delete listModel;
    model_.client().disconnect();
    // splash_ is a guarded pointer that removeSplash resets after handing the splash to
    // deleteLater, so the splash is never deleted twice.
    if (splash_)
        delete splash_.data();
}

void TfrmMain::buildTitlePanel(QWidget* panel) {
    Bevel1 = new QFrame(panel);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    // The starting width only; layoutCentral stretches the line on every resize.
    Bevel1->setGeometry(0, 0, width(), 2);

    lblTitle = new QLabel(QStringLiteral("Veltrane"), panel);
    lblTitle->setFont(timesFont(27, true));
    lblTitle->setStyleSheet(QStringLiteral("color: navy"));
    lblTitle->move(4, 2);
    lblTitle->adjustSize();
    Label1 = new QLabel(QStringLiteral("TM"), panel);
    QFont small = Label1->font();
    small.setPixelSize(9);
    Label1->setFont(small);
    Label1->adjustSize();
    // The small mark sits 2 pixels right of the title's right edge; setTitleLabel moves it again
    // when the title changes.
    Label1->move(lblTitle->geometry().right() + 2, 6);

    // Each Row holds a reference to a member pointer, so the loop assigns each new button straight
    // into btList, btOptions and the rest.
    struct Row {
        PictureButton*& button;
        const char* caption;
        int left;
        const char* picture;
    };
    // Left edges step by 54: each 51-wide button plus a 3 pixel gap.
    const Row row[] = {
        {btList, "&Check e-mail", 3, "down"},
        {btOptions, "&Settings && Stats", 57, "options"},
        {btExit, "E&xit", 111, "door"},
        {btMark, "&Mark msgs", 165, "mark"},
        {btDelete, "&Delete marked msgs", 219, "delete"},
        {btRemark, "&Auto mark msgs", 273, "remark"},
        {btResetAll, "&Reset all marks", 327, "reset"},
        {btLaunch, "&Launch e-mail program", 381, "launch"},
    };
    // With the 113 pixel panel and 75 pixel buttons: top = 113 - 75 - 3 = 35.
    const int top = TitlePanelHeight - RowButton.height() - 3;
    for (const Row& r : row) {
        r.button = new PictureButton(QString::fromUtf8(r.caption), RowButton, panel);
        r.button->move(r.left, top);
        r.button->setPictures(picture(QString::fromUtf8(r.picture)));
    }
    btList->setObjectName("btList");
    btList->setWhatsThis(QStringLiteral("help:3010"));
    // Only the exit button shows a different picture when it has focus.
    btExit->setPictures(picture("door"), picture("bye"));

    lblSlogan = new QLabel(SloganText, panel);
    lblSlogan->setFont(timesFont(17, true));
    lblSlogan->adjustSize();
    // The slogan takes the place of btMark onward (x = 165), centred on the button row;
    // setActionButtonsVisible shows either the slogan or those buttons.
    lblSlogan->move(165, top + (RowButton.height() - lblSlogan->height()) / 2);
    // The window starts with the slogan showing; setButtonsReady reveals the buttons once a check
    // has listed rows.
    setActionButtonsVisible(false);

    connect(btList, &QAbstractButton::clicked, this, &TfrmMain::btListClick);
    setHelpContext(btList, 3010);
    connect(btOptions, &QAbstractButton::clicked, this, &TfrmMain::showOptionsPanel);
    // The source is passed along because btExitClick closes for the tray even in tray mode.
    connect(btExit, &QAbstractButton::clicked, this, [this] { btExitClick(ExitSender::Button); });
    connect(btMark, &QAbstractButton::clicked, this, &TfrmMain::btMarkClick);
    connect(btDelete, &QAbstractButton::clicked, this, &TfrmMain::btDeleteClick);
    connect(btRemark, &QAbstractButton::clicked, this, &TfrmMain::btRemarkClick);
    connect(btResetAll, &QAbstractButton::clicked, this, &TfrmMain::ResetButtonClick);
    connect(btLaunch, &QAbstractButton::clicked, this, &TfrmMain::btLaunchClick);
}

void TfrmMain::buildOptionsPanel() {
    // Qt::Popup closes the frame on any click outside it, so it needs no close button.
    popup1 = new QFrame(this, Qt::Popup);
    popup1->setFrameShape(QFrame::StyledPanel);
    struct Item {
        PictureButton*& button;
        const char* caption;
        const char* picture;
        void (TfrmMain::*command)();
    };
    const Item items[] = {
        {btGeneral, "&General settings", "general", &TfrmMain::btGeneralClick},
        {btSpamSetup, "S&pam settings", "spam", &TfrmMain::btSpamSetupClick},
        {btStats, "S&tats", "stats", &TfrmMain::btStatsClick},
        {btAbout, "A&bout", "about", &TfrmMain::btAboutClick},
        {btHelp, "&Help", "help", &TfrmMain::btHelpClick},
    };
    int left = 2;
    for (const Item& item : items) {
        item.button = new PictureButton(QString::fromUtf8(item.caption), PanelButton, popup1);
        item.button->move(left, 2);
        item.button->setPictures(picture(QString::fromUtf8(item.picture)));
        left += PanelButton.width();
        const auto command = item.command;
        // The popup is hidden before the command runs, so it is gone before any modal window the
        // command opens takes over the event loop.
        connect(item.button, &QAbstractButton::clicked, this, [this, command] {
            popup1->hide();
            (this->*command)();
        });
    }
    // The width ends 5 pixels past the last button: btHelp starts at 2 + 4 * 54 = 218, so right()
    // is 271 and the width is 276.
    popup1->resize(btHelp->geometry().right() + 5, PanelButton.height() + 4);
}

void TfrmMain::buildList(QWidget* parent) {
    ListView1 = new MessageListView(parent);
    ListView1->setObjectName("ListView1");
    // The model reads model_.entries() by reference, which is why the destructor deletes it ahead
    // of the rest.
    listModel = new MessageListModel(model_.entries(), this);
    // The model asks for a row's mark reasons through this callback, which goes to markReasons.
    listModel->setReasonSource([this](int row) { return markReasons(row); });
    sortedList = new MessageListSorter(this);
    sortedList->setSourceModel(listModel);
    // Sorting uses SortRole rather than display text, and dynamic sorting re-sorts as rowAppended
    // and rowChanged arrive.
    sortedList->setSortRole(MessageListModel::SortRole);
    sortedList->setDynamicSortFilter(true);
    ListView1->setModel(sortedList);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    // Server order until a heading is clicked; a third click on it gives the server order back.
    ListView1->header()->setSortIndicator(-1, Qt::AscendingOrder);
    ListView1->header()->setSortIndicatorClearable(true);
    ListView1->setSortingEnabled(true);
    ListView1->header()->setSectionsMovable(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setIconSize(QSize(16, 16));
    // CustomContextMenu sends the right click to customContextMenuRequested, which is connected
    // below to PopupMenu1.
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->setMinimumSize(0, 0);

    // A double click marks, as the help panel says; any single click silences the new-mail alarm.
    connect(ListView1, &QAbstractItemView::doubleClicked, this, [this] { btMarkClick(); });
    connect(ListView1, &QAbstractItemView::clicked, this, [this] { stopAlarm(); });

    PopupMenu1 = new QMenu(this);
    // The model refuses these while another command runs, as it does every command.
    PopupMenu1->addAction(QStringLiteral("Why was this e-mail marked?"), this, [this] { model_.Why1Click(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Add selected sender(s) to exceptions list"), this,
                          &TfrmMain::AddtoExceptions1Click);
    PopupMenu1->addAction(QStringLiteral("Add selected message(s) to spam list"), this, &TfrmMain::AddtoSPAMlist1Click);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("View selected message(s) headers"), this,
                          [this] { model_.ViewHeader1Click(); });
    PopupMenu1->addAction(QStringLiteral("View body of one message"), this, [this] { model_.ViewMessages1Click(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Deleted mail..."), this, &TfrmMain::DeletedMail1Click);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
}

void TfrmMain::buildTray() {
    trayIcon = new QSystemTrayIcon(picture("hammer"), this);
    trayIcon->setToolTip(QStringLiteral("Veltrane (right click)"));
    popTray = new QMenu(this);
    popTray->addAction(QStringLiteral("Check e-mail for spam"), this, [this] {
        // Show1Click: a check from the tray is the user's own, with the window in view.
        show();
        (void)model_.checkFromTray();
        // The check trigger comes back on only when the settings ask for automatic checks.
        if (parts_.settings.automatic)
            setCheckTriggerEnabled(true);
    });
    popTray->addAction(QStringLiteral("Launch e-mail program"), this, &TfrmMain::btLaunchClick);
    popTray->addSeparator();
    popTray->addAction(QStringLiteral("Main screen"), this, &TfrmMain::bringToFront);
    QMenu* settingsMenu = popTray->addMenu(QStringLiteral("Settings"));
    settingsMenu->addAction(QStringLiteral("Spam"), this, &TfrmMain::btSpamSetupClick);
    settingsMenu->addAction(QStringLiteral("General"), this, &TfrmMain::btGeneralClick);
    settingsMenu->addAction(QStringLiteral("Deleted mail"), this, &TfrmMain::DeletedMail1Click);
    settingsMenu->addAction(QStringLiteral("View log file"), this, [this] {
        // general_ stays null until setGeneralSettingsWindow runs; until then the item does
        // nothing.
        if (general_)
            general_->btViewClick();
    });
    popTray->addAction(QStringLiteral("Statistics"), this, &TfrmMain::btStatsClick);
    popTray->addSeparator();
    // The exclusive group keeps exactly one of the two items checked.
    auto* modes = new QActionGroup(this);
    EnableAutomatic1 = popTray->addAction(QStringLiteral("Enable automatic check"));
    DisableAutomatic1 = popTray->addAction(QStringLiteral("Disable automatic check"));
    for (QAction* a : {EnableAutomatic1, DisableAutomatic1}) {
        a->setCheckable(true);
        modes->addAction(a);
    }
    // Disabled is checked until FormCreate applies the stored mode through setAutomaticMenuChecks.
    DisableAutomatic1->setChecked(true);
    connect(EnableAutomatic1, &QAction::triggered, this, [this] { EnableAutomatic1Click(true); });
    connect(DisableAutomatic1, &QAction::triggered, this, [this] { EnableAutomatic1Click(false); });
    popTray->addSeparator();
    QMenu* helpMenu = popTray->addMenu(QStringLiteral("Help/Info"));
    helpMenu->addAction(QStringLiteral("Help"), this, &TfrmMain::btHelpClick);
    helpMenu->addAction(QStringLiteral("About"), this, &TfrmMain::btAboutClick);
    popTray->addSeparator();
    // Exit1 is kept so setExitButtonCancelForm can rename it to Cancel while a command runs.
    Exit1 = popTray->addAction(QStringLiteral("Exit"), this, [this] { btExitClick(ExitSender::Tray); });
    connect(popTray, &QMenu::aboutToShow, this, [this] { stopAlarm(); });
    trayIcon->setContextMenu(popTray);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Single and double clicks bring the window up; the context click is left to the menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            bringToFront();
    });
}

// Start-up of the window.
void TfrmMain::FormCreate() {
    const QString folder = dataFolder();
    (void)QDir::setCurrent(folder); // a failure changes nothing that matters

    StartupValues start;
    if (Status read = readStartupValues(start); !read.ok())
        boxes_.error(read.error()); // the values read before the faulty one are kept, the rest default
    model_.SysTrayMode = start.sysTray;
    model_.MinutesLeft = start.minutes;
    // A stored mailbox outside 1 to Count, such as 0, falls back to 1.
    model_.CurrentMailbox = start.which >= 1 && start.which <= MailboxAccounts::Count ? start.which : 1;

    // The pool gets 60000 for the check trigger and 1500 for the splash trigger;
    // TimerPoolAllTriggers tells them apart by the handles returned here.
    CheckTrigger = timerPool_.add(60000, true);
    SplashTrigger = timerPool_.add(1500, true);
    connect(&timerPool_, &TimerPool::OnAllTriggers, this, &TfrmMain::TimerPoolAllTriggers);

    // There is no dial-up link on this system: the client always goes straight to the network.
    model_.AutomaticRun = false;
    // The menu checks follow the stored mode, not the Disabled default set in buildTray.
    setAutomaticMenuChecks(start.automatic);
    if (model_.SysTrayMode)
        trayIcon->show();
    else
        trayIcon->hide();
    model_.Checking = false;

    // A long blacklist is read while the window comes up; the first check waits for it if need be.
    blacklist_.loadInBackground(dataFile(KnownListFile), [this](const Status& loaded) {
        if (!loaded.ok())
            QMetaObject::invokeMethod(
                this, [this, text = loaded.error()] { boxes_.error(text); }, Qt::QueuedConnection);
    });
    if (Status applied = model_.applyMailbox(model_.CurrentMailbox); !applied.ok())
        boxes_.error(applied.error());

    MainModel::CleanUpEMLFiles(); // messages downloaded for viewing by an earlier run

    // With a splash, its second picture shows and the splash trigger removes it later. Without one
    // the trigger stays off, so removeSplash never runs for nothing.
    if (splash_) {
        splash_->showSecondPicture();
        timerPool_.setEnabled(SplashTrigger, true);
    } else {
        timerPool_.setEnabled(SplashTrigger, false);
    }

    UpdateAutomaticCaptions(start.automatic, model_.MinutesLeft);
    // In tray mode the exit button hides the window, matching btExitClick.
    if (model_.SysTrayMode)
        btExit->setText(QStringLiteral("&Hide"));
    // In tray mode with a working tray the window stays hidden, and the tray icon is the way in.
    if (!model_.SysTrayMode || !options_.trayAvailable) {
        // Shown once start-up is through; in tray mode without a tray, minimised but within reach.
        QTimer::singleShot(0, this, [this] { model_.SysTrayMode ? showMinimized() : show(); });
    }
    // Automatic mode starts the check trigger and the animated tray icon straight away.
    if (start.automatic) {
        setCheckTriggerEnabled(true);
        setTrayAnimated(true);
    }
}

void TfrmMain::setGeneralSettingsWindow(TfrmGeneral* general) {
    general_ = general;
}

void TfrmMain::setProgressWindow(TfrmRetrieving* progress) {
    progress_ = progress;
    // The progress window's Cancel leads to the same model cancel as the exit button.
    if (progress_)
        connect(progress_, &TfrmRetrieving::cancelClicked, this, &TfrmMain::progressCancelClick);
}

void TfrmMain::showEvent(QShowEvent* event) {
    MarkIcons(); // the fifteen state pictures, loaded once
    // The width is recomputed at show time from btHelp's geometry, keeping the popup 5 pixels past
    // the last button.
    popup1->resize(btHelp->geometry().right() + 5, popup1->height());
    lblSlogan->setText(SloganText);
    QMainWindow::showEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The place is saved before the session closes. closed() is emitted after the event is
    // accepted, so listeners see the window already closing.
    savePlace();
    model_.closeSession();
    event->accept();
    if (progress_)
        progress_->hide();
    emit closed();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The help text gives way first: the status text beside it is what the user needs to read.
    statusPanel1->setFixedWidth(std::clamp(width() - StatusTextRoom, 100, 300));
    layoutCentral();
}

void TfrmMain::layoutCentral() {
    QWidget* central = centralWidget();
    if (!central)
        return;
    // The geometry is set by hand because the central widget has no layout.
    const int w = central->width();
    titlePanel_->setGeometry(0, 0, w, TitlePanelHeight);
    Bevel1->setGeometry(0, 0, w, 2); // FormResize: the line runs across the whole window
    // The list fills everything under the title panel and never gets a negative height: a 400
    // pixel central area gives it 287.
    ListView1->setGeometry(0, TitlePanelHeight, w, std::max(0, central->height() - TitlePanelHeight));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter sees events for the whole application, so only widgets inside this window pass;
    // dialogs and other windows are untouched.
    if ((type == QEvent::KeyRelease || type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        constexpr Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        // A press taken by a shortcut (Ctrl+C copies) arrives only as its override request.
        if (type != QEvent::KeyRelease) {
            if (key->modifiers() & chord) {
                // Modified presses are noted and let through, so their shortcut works, and
                // FormKeyUp then swallows the release of the same key.
                chordedKeys_.insert(key->key());
                return false;
            }
            // The list would search its rows for the letter and move the selection before the
            // release acts on it: the command would then mark the row the search found, not the
            // one the user chose. Other keys keep their type-ahead.
            return type == QEvent::KeyPress && isShortcutKey(key->key());
        }
        // A release over the list or its viewport silences the alarm before the letter is acted
        // on.
        if (watched == ListView1 || watched == ListView1->viewport())
            stopAlarm(); // ListView1KeyUp
        if (FormKeyUp(*key))
            return true;
    }
    // Everything not taken goes on its usual way.
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::FormKeyUp(const QKeyEvent& event) {
    // Auto-repeat releases are ignored, so holding M acts once, on the real release.
    if (event.isAutoRepeat())
        return false;
    // Ctrl+C released Ctrl first is still a copy, not a check. The release is taken here, or its
    // way up to the window would find the key no longer noted.
    if (chordedKeys_.erase(event.key()) > 0)
        return true;
    // A letter released with a modifier still held, or while a mouse button is down, is passed on
    // untouched.
    if (event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return false;
    const int key = event.key();
    // X works even while a command runs, because btExitClick turns into a cancel then.
    if (key == Qt::Key_X) {
        btExitClick(ExitSender::Shortcut);
        return true;
    }
    void (TfrmMain::*command)() = nullptr;
    switch (key) {
    case Qt::Key_C:
        command = &TfrmMain::btListClick;
        break;
    case Qt::Key_M:
        command = &TfrmMain::btMarkClick;
        break;
    case Qt::Key_D:
        command = &TfrmMain::btDeleteClick;
        break;
    case Qt::Key_L:
        command = &TfrmMain::btLaunchClick;
        break;
    case Qt::Key_R:
        command = &TfrmMain::ResetButtonClick;
        break;
    case Qt::Key_A:
        command = &TfrmMain::btRemarkClick;
        break;
    default:
        return false;
    }
    // The model refuses a command while another runs; a refused letter is taken all the same.
    (this->*command)();
    return true;
}

// -- Commands --------------------------------------------------------------------------------
// Each is the model's: it takes the model's gate, and refuses while another command runs.

void TfrmMain::btListClick() {
    (void)model_.btListClick();
}

void TfrmMain::btDeleteClick() {
    (void)model_.btDeleteClick();
}

void TfrmMain::btExitClick(ExitSender sender) {
    stopAlarm();
    // While a command runs the exit button is Cancel (see setExitButtonCancelForm), so it cancels
    // rather than closes.
    if (exitCancelForm_) {
        model_.cancelClick();
        return;
    }
    // The log file is closed on every exit or hide that gets this far.
    model_.log().CloseLogFile();
    if (sender == ExitSender::Tray) {
        close(); // also when the window is hidden: the program ends at once
    } else if (!model_.SysTrayMode) {
        // Outside tray mode the button and the X key close the window; in tray mode they only hide
        // it.
        close();
    } else {
        hideToTray();
    }
}

void TfrmMain::btMarkClick() {
    (void)model_.btMarkClick();
}

void TfrmMain::ResetButtonClick() {
    (void)model_.ResetButtonClick();
}

void TfrmMain::btRemarkClick() {
    (void)model_.btRemarkClick(); // the domain check may wait for the network here
}

void TfrmMain::btLaunchClick() {
    model_.btLaunchClick();
}

// The windows these open come with their own parts of the program.
void TfrmMain::btGeneralClick() {
    stopAlarm();
    // Refused while the model is busy; openGeneralSettings is the path that skips this test.
    if (model_.busy())
        return;
    showGeneralSettings();
}

void TfrmMain::showGeneralSettings() {
    if (!general_)
        return;
    // Already open: it is brought forward instead of being run a second time.
    if (general_->isVisible()) {
        general_->raise();
        general_->activateWindow();
        return;
    }
    // Switched off so no timed check starts while the settings are being edited.
    setCheckTriggerEnabled(false);
    if (isMinimized())
        showNormal();
    general_->exec();
    const GeneralSettings& settings = parts_.settings;
    // After exec, the settings and accounts hold what the window saved, and the model takes the
    // mailbox and minute count from them.
    UpdateAutomaticCaptions(settings.automatic, settings.minutes);
    model_.CurrentMailbox = parts_.accounts.selected;
    model_.MinutesLeft = settings.minutes;
}
void TfrmMain::btSpamSetupClick() {
    stopAlarm();
    if (!spamSettings_ || spamSettings_->isVisible())
        return;
    // The trigger's earlier state is restored exactly, unlike About and Help, which switch it on
    // from the settings.
    const bool triggerWasOn = checkTriggerEnabled();
    setCheckTriggerEnabled(false);
    hideSplash();
    // The spam settings window gets the current list so it can count matches against it.
    spamSettings_->setListedMessages(listedMessages());
    spamSettings_->exec();
    setCheckTriggerEnabled(triggerWasOn);
}

void TfrmMain::setSpamSettingsWindow(TfrmOptionsMain* window) {
    spamSettings_ = window;
}

ListedMessages TfrmMain::listedMessages() {
    // The last member is a callback, so the server-to-index map is read when a count is made, not
    // when this struct is built.
    return {&model_.entries(), &model_.client().Infos(), [this] { return model_.serverToIndex(); }};
}

// The model holds its gate from the dialog to the new marks.
void TfrmMain::AddtoSPAMlist1Click() {
    (void)model_.quickAdd([this](const std::vector<MessageEntry>& entries, const std::vector<int>& rows) {
        // exec runs the real modal dialog here; the free function takes the runner as a parameter.
        veltrane::AddtoSPAMlist1Click(parts_.rules, boxes_, entries, rows, listedMessages(), this,
                                      [](QDialog& dialog) { return dialog.exec(); });
    });
}

void TfrmMain::AddtoExceptions1Click() {
    (void)model_.quickAdd([this](const std::vector<MessageEntry>& entries, const std::vector<int>& rows) {
        veltrane::AddtoExceptions1Click(parts_.rules, boxes_, entries, rows);
    });
}

void TfrmMain::btStatsClick() {
    stopAlarm();
    openStatistics(windowInUse(this), parts_.clock, boxes_); // also from the general settings window
}
// The copies the deletions kept; it reads only the folder, so it may open at any time.
void TfrmMain::DeletedMail1Click() {
    stopAlarm();
    // Built afresh on each call and destroyed when exec returns.
    TfrmDeletedMail window(DeletedMailFolder(model_.deletedMailFolder()), boxes_, {}, this);
    window.exec();
}
void TfrmMain::btAboutClick() {
    stopAlarm();
    // aboutOpen_ stops a second About, from the tray for example, while one is open.
    if (aboutOpen_)
        return;
    // A player that does nothing is passed when sound_ is null, so TfrmAbout always gets a valid
    // reference.
    struct Silent final : SoundPlayer {
        void play(const QString&, bool) override {}
        void stop() override {}
        bool playing() const override { return false; }
    } silent;
    setCheckTriggerEnabled(false);
    aboutOpen_ = true;
    if (isMinimized())
        showNormal();
    TfrmAbout about(boxes_, sound_ ? *sound_ : silent, {}, this);
    about.exec();
    aboutOpen_ = false;
    // The trigger is switched on again from the settings, not from its earlier state.
    if (parts_.settings.automatic)
        setCheckTriggerEnabled(true);
}
void TfrmMain::btHelpClick() {
    // The check trigger is off while the help topic is opened.
    setCheckTriggerEnabled(false);
    stopAlarm();
    showHelpTopic(help::Contents, boxes_);
    if (parts_.settings.automatic)
        setCheckTriggerEnabled(true);
}

void TfrmMain::NadaSelected() {
    model_.NadaSelected();
}

void TfrmMain::bringToFront() {
    // showNormal restores a minimised window; show brings back one hidden to the tray.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmMain::progressCancelClick() {
    model_.cancelClick(); // "Click to cancel" is the exit button's Cancel
}

void TfrmMain::showOptionsPanel() {
    // The popup opens right under the options button, in screen coordinates because it is a
    // top-level popup.
    popup1->move(btOptions->mapToGlobal(QPoint(0, btOptions->height())));
    popup1->show();
}

void TfrmMain::UpdateAutomaticCaptions(bool on, int minutes) {
    model_.UpdateAutomaticCaptions(on, minutes);
}

void TfrmMain::EnableAutomatic1Click(bool on) {
    GeneralSettings& settings = parts_.settings;
    // A failed write is reported, yet the menu checks follow the requested mode; the captions
    // follow settings.automatic as writeAutomaticMode left it.
    if (Status written = writeAutomaticMode(settings, on); !written.ok())
        boxes_.error(written.error());
    // Turning automatic off resets the countdown to the full interval.
    if (!on)
        model_.MinutesLeft = settings.minutes;
    setAutomaticMenuChecks(on);
    UpdateAutomaticCaptions(settings.automatic, settings.minutes);
    model_.log().WriteAutomaticMode(on);
}

void TfrmMain::TimerPoolAllTriggers(TimerPool::Trigger trigger) {
    if (trigger == SplashTrigger)
        removeSplash();
    else if (trigger == CheckTrigger)
        tmCheckForMailTimer();
}

void TfrmMain::tmCheckForMailTimer() {
    model_.tmCheckForMailTimer();
}

void TfrmMain::removeSplash() {
    // The trigger goes off first, so the splash is removed once. deleteLater waits for the event
    // loop, and nulling splash_ tells the destructor and hideSplash nothing is left.
    timerPool_.setEnabled(SplashTrigger, false);
    if (splash_) {
        splash_->hide();
        splash_->deleteLater();
        splash_ = nullptr;
    }
}

void TfrmMain::hideSplash() {
    // Only hides: the splash object remains until removeSplash.
    if (splash_)
        splash_->hide();
}

void TfrmMain::setActionButtonsVisible(bool visible) {
    // btList, btOptions and btExit stay visible in both states.
    for (PictureButton* b : {btMark, btDelete, btRemark, btResetAll, btLaunch})
        b->setVisible(visible);
    lblSlogan->setVisible(!visible);
}

void TfrmMain::restorePlace() {
    SettingsStore store;
    try {
        const std::string geometry = store.read(keys::MainGeometry);
        // An empty value means nothing was saved; otherwise the stored geometry is decoded from
        // base64 and restored.
        if (!geometry.empty())
            restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry)));
        std::array<int, MessageListModel::ColumnCount> widths{};
        for (int i = 0; i < MessageListModel::ColumnCount; ++i)
            widths[static_cast<size_t>(i)] =
                store.ReadInteger(keys::MessageColumns, numberedName(keys::ColumnPrefix, i), keys::ColumnFallback);
        ListView1->setBaseWidths(widths);
    } catch (const SettingsError&) {
        // A damaged value costs only the remembered place: the window opens where it always did.
    }
}

void TfrmMain::savePlace() {
    SettingsStore store;
    // The binary geometry is stored as base64 so it fits a string value.
    store.write(keys::MainGeometry, saveGeometry().toBase64().toStdString());
    const auto widths = ListView1->baseWidths();
    for (int i = 0; i < MessageListModel::ColumnCount; ++i)
        store.WriteInteger(keys::MessageColumns, numberedName(keys::ColumnPrefix, i), widths[static_cast<size_t>(i)]);
    (void)store.close(); // a store that cannot be written costs the place, nothing else
}

std::vector<std::string> TfrmMain::markReasons(int row) {
    // Reasons are worked out from the window's own blacklist and domain and blocklist checkers.
    return model_.rememberedReasons(row, blacklist_, domains_, blocklists_);
}

// -- MainWindowView --------------------------------------------------------------------------

TfrmSplash* TfrmMain::splash() const {
    return splash_.data();
}

QString TfrmMain::statusText() const {
    return statusPanel2->text();
}

void TfrmMain::setStatusText(const std::string& text) {
    statusPanel2->setText(shownText(text));
}

void TfrmMain::setCaption(const std::string& caption) {
    setWindowTitle(shownText(caption));
}

void TfrmMain::showProgress(const std::string& title, const std::string& server, const std::string& userName) {
    if (progress_)
        progress_->showFor(shownText(title), shownText(server), shownText(userName));
}

void TfrmMain::hideProgress() {
    listModel->flush(); // the rows listed last are shown before the check is seen to end
    if (progress_)
        progress_->hide();
}

void TfrmMain::setProgressLabel(const std::string& text) {
    if (progress_)
        progress_->setMessage(shownText(text));
}

void TfrmMain::setProgressBar(bool visible, int maximum, int position) {
    if (progress_)
        progress_->setBar(visible, maximum, position);
}

void TfrmMain::setButtonsBusy() {
    btList->setEnabled(false);
    // btExit stays enabled so the running command can still be cancelled.
    btOptions->setEnabled(false);
    setActionButtonsVisible(false);
}

void TfrmMain::setButtonsReady(bool listHasRows) {
    listModel->flush(); // a finished check shows all it listed at once
    btList->setEnabled(true);
    btOptions->setEnabled(true);
    // The action buttons appear only when rows are listed; with an empty list the slogan stays.
    if (listHasRows)
        setActionButtonsVisible(true);
}

void TfrmMain::setExitButtonCancelForm(bool cancelForm, bool sysTrayMode) {
    exitCancelForm_ = cancelForm;
    if (cancelForm) {
        btExit->setText(QStringLiteral("Cancel"));
        // The tray's Exit item is renamed too, so both lead to the cancel path in btExitClick.
        Exit1->setText(QStringLiteral("Cancel"));
        btExit->setPictures(picture("stop"));
    } else {
        // The caption reads Hide in tray mode, matching btExitClick's hideToTray branch.
        btExit->setText(sysTrayMode ? QStringLiteral("&Hide") : QStringLiteral("E&xit"));
        Exit1->setText(QStringLiteral("Exit"));
        btExit->setPictures(picture("door"), picture("bye"));
    }
}

void TfrmMain::setCheckButtonImage(bool listEmpty) {
    // An empty list shows the same picture btList started with.
    btList->setPictures(picture(listEmpty ? QStringLiteral("down") : QStringLiteral("up")));
}

void TfrmMain::setTrayIconHammer() {
    trayIcon->setIcon(picture("hammer"));
}

void TfrmMain::setTrayMenuEnabled(bool enabled) {
    popTray->setEnabled(enabled);
}

void TfrmMain::listCleared() {
    listModel->listCleared();
}

void TfrmMain::rowAppended(int row) {
    listModel->rowAppended(row);
}

void TfrmMain::rowsChanged() {
    listModel->rowsChanged();
}

void TfrmMain::rowChanged(int row) {
    listModel->rowChanged(row);
}

bool TfrmMain::checkTriggerEnabled() const {
    return timerPool_.enabled(CheckTrigger);
}

void TfrmMain::setCheckTriggerEnabled(bool enabled) {
    timerPool_.setEnabled(CheckTrigger, enabled);
}

std::optional<int> TfrmMain::chooseMailbox(const std::vector<std::string>& entries, int preselected) {
    // The splash is hidden first so the chooser does not open behind it.
    hideSplash();
    return TfrmWhichMailbox::choose(entries, preselected, this);
}

// Asked by a check that stopped before it began (no user name or server): the check still holds
// the model's gate, so btGeneralClick would refuse it.
void TfrmMain::openGeneralSettings() {
    stopAlarm();
    showGeneralSettings();
}

bool TfrmMain::mainWindowVisible() const {
    return isVisible();
}

void TfrmMain::hideToTray() {
    savePlace();
    // Without a system tray the window is minimised instead, so it stays within reach.
    if (options_.trayAvailable)
        hide();
    else
        showMinimized();
}

void TfrmMain::closeMainWindow() {
    close();
}

void TfrmMain::stopAlarm() {
    model_.playAlarmSound(false);
}

void TfrmMain::showApplication() {
    bringToFront();
}

void TfrmMain::notifyMailWaiting(const std::string& text) {
    // The balloon appears only when the tray icon is shown and the platform supports messages;
    // otherwise nothing is shown.
    if (trayIcon->isVisible() && QSystemTrayIcon::supportsMessages())
        trayIcon->showMessage(QStringLiteral("Veltrane"), shownText(text), QSystemTrayIcon::Information);
}

std::string TfrmMain::caption() const {
    return windowTitle().toStdString();
}

void TfrmMain::beep() {
    QApplication::beep();
}

void TfrmMain::showTextWindow(TextWindowMode mode, const std::string& text) {
    // Each view mode maps to the window's own mode; anything that is not Headers or Reasons shows
    // as Body.
    const TfrmViewHeader::Mode shown = mode == TextWindowMode::Headers   ? TfrmViewHeader::Mode::Headers
                                       : mode == TextWindowMode::Reasons ? TfrmViewHeader::Mode::Reasons
                                                                         : TfrmViewHeader::Mode::Body;
    TfrmViewHeader window(shown, shownText(text), this);
    window.exec();
}

std::vector<int> TfrmMain::selectedRows() const {
    // Flushed first, so pending rows exist in the sorted view before its selection is read.
    listModel->flush();
    std::vector<int> rows;
    for (const QModelIndex& index : ListView1->selectionModel()->selectedRows())
        rows.push_back(sortedList->mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfrmMain::setTitleLabel(const std::string& text) {
    lblTitle->setText(shownText(text));
    lblTitle->adjustSize();
    // The mark is moved to stay 2 pixels right of the resized title.
    Label1->move(lblTitle->geometry().right() + 2, 6);
}

void TfrmMain::setTrayHint(const std::string& text) {
    trayIcon->setToolTip(shownText(text));
}

void TfrmMain::setAutomaticMenuChecks(bool automatic) {
    EnableAutomatic1->setChecked(automatic);
    // Both are set even though the group is exclusive, so the menu always shows the requested
    // mode.
    DisableAutomatic1->setChecked(!automatic);
}

void TfrmMain::setTrayAnimated(bool animated) {
    // The isActive test keeps a running animation from restarting its half-second phase.
    if (animated) {
        if (!trayAnimation_.isActive())
            trayAnimation_.start();
    } else {
        trayAnimation_.stop();
        // The hammer is restored so the icon does not stay on whichever frame was showing.
        trayIcon->setIcon(picture("hammer"));
    }
}

} // namespace veltrane
