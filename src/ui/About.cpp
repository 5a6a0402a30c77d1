/*
 * Builds the About box with two tabs: one shows the product name, version and the maker's address,
 * the other holds a click game, and the class keeps the game's score. When the program shows the
 * dialog, the stored points are loaded and kept as the starting score. Each click on the target
 * adds points, plays a sound and puts a second picture in its place for half a second. Every way
 * of closing goes through done, which saves the score from the label text and compares it with the
 * starting score to pick a closing message and sigh sound. Sounds play only while the Sound box is
 * ticked and the data file exists.
 */
#include "ui/About.h"

#include "base/datafolder.h"
#include "base/messageboxes.h"
#include "base/soundplayer.h"
#include "settings/generalsettings.h"
#include "ui/help.h"
#include "ui/pictures.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace veltrane {

namespace {

// The data-file path is cut to this many characters before it is checked and played.
constexpr int SoundPathLimit = 200;

// A centred bold label, used for each line of the address panel.
QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* pictureLabel(const QString& name, QSize size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(picture(name).pixmap(size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The base handling runs first; only the left button counts as a click, so a right click on the
// target scores nothing.
void ClickLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

// Reports a double click with any button, after the base handling.
void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

TfrmAbout::TfrmAbout(MessageBoxes& boxes, SoundPlayer& sound, std::function<bool(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), boxes_(boxes), sound_(sound),
      openUrl_(std::move(openUrl)) {
    setObjectName("frmAbout");
    setWindowTitle(QStringLiteral("How to contact us"));
    installHelp(this, help::Contents, boxes);
    // Without a function from the caller, the web page is opened through the desktop's URL
    // handler.
    if (!openUrl_)
        openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    pages = new QTabWidget(this);

    // Page "About".
    pageAbout = new QWidget;
    auto* bevel = new QFrame(pageAbout);
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setFrameShadow(QFrame::Sunken);
    auto* name = new QLabel(QString::fromUtf8("Veltrane\u2122"), bevel);
    QFont nameFont(QStringLiteral("Times New Roman"));
    nameFont.setStyleHint(QFont::Serif);
    nameFont.setPixelSize(34);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: #000080;"));
    name->setAlignment(Qt::AlignCenter);
    auto* title = new QHBoxLayout;
    title->addWidget(pictureLabel(QStringLiteral("hammer"), QSize(40, 40), bevel));
    title->addWidget(name, 1);
    title->addWidget(pictureLabel(QStringLiteral("hammer"), QSize(40, 40), bevel));
    lblVersion = new QLabel(QStringLiteral("Version - 1.7"), bevel);
    QFont versionFont = lblVersion->font();
    versionFont.setBold(true);
    lblVersion->setFont(versionFont);
    lblVersion->setStyleSheet(QStringLiteral("color: red;"));
    lblVersion->setAlignment(Qt::AlignCenter);
    auto* panel = new QVBoxLayout(bevel);
    panel->addLayout(title);
    panel->addWidget(lblVersion);
    panel->addSpacing(8);
    for (const char* line : {"Quorvell", "42 Harbour Lane, Suite 7", "Springfield, ST 00000", "Telephone: +1 555 0142",
                             "Fax: +1 555 0143", "www.quorvell.example"})
        panel->addWidget(boldLabel(QString::fromLatin1(line), bevel));
    panel->addStretch(1);
    auto* aboutLayout = new QVBoxLayout(pageAbout);
    aboutLayout->addWidget(bevel);
    pages->addTab(pageAbout, QStringLiteral("About"));

    // Page "Bust a spam": the target and the busted picture take turns in one place.
    pageBust = new QWidget;
    auto* place = new QWidget(pageBust);
    place->setFixedSize(176, 132);
    auto* turns = new QStackedLayout(place);
    // StackAll shows both pages at once in the same place, so which picture is seen depends only
    // on hiding and showing pnl1 and pnl2.
    turns->setStackingMode(QStackedLayout::StackAll);
    pnl1 = new QWidget(place);
    im1 = new ClickLabel(pnl1);
    im1->setPixmap(picture(QStringLiteral("target")).pixmap(160, 120));
    im1->setAlignment(Qt::AlignCenter);
    im1->setCursor(Qt::PointingHandCursor);
    (new QVBoxLayout(pnl1))->addWidget(im1);
    pnl2 = new QWidget(place);
    im2 = new QLabel(pnl2);
    im2->setPixmap(picture(QStringLiteral("busted")).pixmap(160, 120));
    im2->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(pnl2))->addWidget(im2);
    turns->addWidget(pnl1);
    turns->addWidget(pnl2);
    // The target is what shows first.
    pnl2->hide();
    connect(im1, &ClickLabel::clicked, this, &TfrmAbout::im1Click);

    auto* hint = new QLabel(QStringLiteral("Frustrated by junk e-mail? Click on the picture above to 'bust' a "
                                           "spam and relieve some tension."),
                            pageBust);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    RzLabel2 = new ClickLabel(QStringLiteral("Points:"), pageBust);
    RzLabel2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edPoints = new ClickLabel(QStringLiteral("0"), pageBust);
    edPoints->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edPoints->setMinimumWidth(50);
    QFont pointsFont = edPoints->font();
    pointsFont.setBold(true);
    edPoints->setFont(pointsFont);
    // Double-clicking either the caption or the number resets the score.
    for (ClickLabel* label : {RzLabel2, edPoints}) {
        label->setToolTip(QStringLiteral("Double-click to start again from 0"));
        connect(label, &ClickLabel::doubleClicked, this, &TfrmAbout::RzLabel2DblClick);
    }
    cbSound = new QCheckBox(QStringLiteral("Sound?"), pageBust);
    // While ticked, each hit is worth 10 points instead of 1 (see im1Click).
    cbSound->setChecked(true);
    auto* score = new QHBoxLayout;
    score->addStretch(1);
    score->addWidget(RzLabel2);
    score->addWidget(edPoints);
    score->addSpacing(20);
    score->addWidget(cbSound);
    score->addStretch(1);
    auto* bustLayout = new QVBoxLayout(pageBust);
    bustLayout->addWidget(place, 0, Qt::AlignHCenter);
    bustLayout->addWidget(hint);
    bustLayout->addLayout(score);
    bustLayout->addStretch(1);
    pages->addTab(pageBust, QStringLiteral("Bust a spam"));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    btWeb = new QPushButton(QStringLiteral("Quorvell Home Page"), this);
    btWeb->setToolTip(QStringLiteral("Launch your browser to Quorvell Home Page"));
    // Not auto-default, so Enter keeps pressing OK.
    btWeb->setAutoDefault(false);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(btWeb, &QPushButton::clicked, this, &TfrmAbout::btWebClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(btWeb);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);

    // One 500 ms shot per hit; Timer1Timer then puts the target back.
    Timer1.setSingleShot(true);
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &TfrmAbout::Timer1Timer);
    // The size is fixed: at least 380 pixels wide, otherwise the layout's preferred size.
    setFixedSize(std::max(380, sizeHint().width()), sizeHint().height());
}

void TfrmAbout::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only a show by the program reloads the score, so restoring does not undo points scored so
    // far.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmAbout::FormShow() {
    Points = 0;
    (void)readPoints(Points); // an unreadable store starts from 0
    // The score at opening is kept so FormClose can tell how many points this visit gained.
    StartPoints = Points;
    edPoints->setText(QString::number(Points));
    // Each showing opens on the About tab.
    pages->setCurrentWidget(pageAbout);
    lblVersion->setText(QStringLiteral("Version - 1.7"));
}

void TfrmAbout::im1Click() {
    if (pnl1->isHidden())
        return; // the target is away while the busted picture shows
    // With sound on a hit is worth 10, else 1: three hits with sound take the score from 0 to 30.
    Points += cbSound->isChecked() ? 10 : 1;
    edPoints->setText(QString::number(Points));
    // The gong plays (if sound is on), the busted picture replaces the target and the timer
    // starts; clicks are ignored until Timer1Timer shows the target again.
    PlayGongSound();
    pnl2->show();
    pnl1->hide();
    Timer1.start();
}

void TfrmAbout::Timer1Timer() {
    pnl2->hide();
    pnl1->show();
    Timer1.stop();
}

void TfrmAbout::RzLabel2DblClick() {
    // Only the shown score is reset and StartPoints stays, so the gain at closing can be negative:
    // starting at 50, resetting and then scoring 20 gives -30 and no message.
    Points = 0;
    edPoints->setText(QStringLiteral("0"));
}

void TfrmAbout::btWebClick() {
    // Asks first; declining does nothing.
    if (!boxes_.confirm("Really launch to the Quorvell internet web page?"))
        return;
    // The opener reports failure by returning false, which brings up the error box.
    if (!openUrl_(QUrl(QString::fromLatin1(WebAddress))))
        boxes_.error("Unable to start web browser. Make sure you have it properly set-up on your system.");
}

void TfrmAbout::done(int result) {
    // QDialog::done hides the dialog, so the closing steps run once per showing and not for a done
    // on a hidden dialog.
    if (isVisible())
        FormClose();
    QDialog::done(result);
}

void TfrmAbout::FormClose() {
    bool number = false;
    // The score is taken back from the label text, which im1Click and RzLabel2DblClick keep equal
    // to Points; a text that is not a number saves 0.
    Points = edPoints->text().toInt(&number);
    if (!number)
        Points = 0;
    (void)writePoints(Points); // the score is a game: a store that refuses it costs only the score
    // Only points gained during this visit count. For example, going from 40 to 100 gains 60,
    // which gives the first message and the second sigh; a gain of 10 to 29 gives only a message,
    // and a gain below 10 gives nothing.
    const int gained = Points - StartPoints;
    const char* comment = gained >= 60   ? "Wow! Take it easy partner! You might break your mouse!!"
                          : gained >= 30 ? "Sigh! Now don't you feel better now that you got that off your chest?"
                          : gained > 9   ? "Sure feels good to let off some steam."
                                         : nullptr;
    // Sigh 2 plays sp3.v and sigh 1 plays sp2.v, both only with sound on.
    if (gained >= 60)
        PlaySighSound(2);
    else if (gained >= 30)
        PlaySighSound(1);
    if (comment)
        boxes_.information(comment);
}

void TfrmAbout::PlayGongSound() {
    play(QStringLiteral("sp1.v"));
}

void TfrmAbout::PlaySighSound(int which) {
    // 1 picks sp2.v; any other value picks sp3.v.
    play(which == 1 ? QStringLiteral("sp2.v") : QStringLiteral("sp3.v"));
}

void TfrmAbout::play(const QString& name) {
    // Unticking Sound silences the gong and the sighs alike.
    if (!cbSound->isChecked())
        return;
    const QString path = dataFile(name).left(SoundPathLimit);
    // A missing data file, or a path that is not a regular file, plays nothing.
    if (QFileInfo(path).isFile())
        sound_.play(path, false);
}

} // namespace veltrane
