/*
 * Builds the "always accept" exception dialog. Three radio buttons choose an address, a domain or
 * a text on a header line, and `rbClick` shows only the chosen kind's fields. A one-row table
 * picks the mark picture, with column 0 mapping to `Mark::FirstException`. `setAnswer` loads an
 * `ExceptionAnswer` into the controls and `answer` reads them back, while `ruleNow` wraps the
 * answer into a `RuleBook` row for `updateMatches`, which every edit triggers. `btOKClick` refuses
 * an empty field of the chosen kind before accepting.
 */
#include "ui/optalway.h"

#include "message/markstate.h"
#include "rules/ruleedits.h"
#include "ui/help.h"
#include "ui/pictures.h"
#include "ui/uitext.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace veltrane {

namespace {
// One cell per mark from `FirstException` through `LastException`, both ends included.
constexpr int IconCells = Mark::LastException - Mark::FirstException + 1;
constexpr QSize CellSize{22, 21};
} // namespace

TfrmAlwaysAccept::TfrmAlwaysAccept(MessageBoxes& boxes, QWidget* parent)
    : RuleDialog(QStringLiteral("Accept e-mail from"), QStringLiteral("Always accept e-mail when:"), boxes, parent) {
    setObjectName("frmAlwaysAccept");
    // Tooltips on the fields show even while the window is not the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto* grid = new QGridLayout;
    rbEmail = new QRadioButton(QStringLiteral("The e&xplicit e-mail address is:"));
    rbDomain = new QRadioButton(QStringLiteral("The &domain name is:"));
    rbSubject = new QRadioButton(QStringLiteral("&When the"));
    rbEmail->setObjectName("rbEmail");
    rbDomain->setObjectName("rbDomain");
    rbSubject->setObjectName("rbSubject");
    auto* kinds = new QButtonGroup(this);
    for (QRadioButton* rb : {rbEmail, rbDomain, rbSubject})
        kinds->addButton(rb);
    rbEmail->setChecked(true);

    edEmail = new QLineEdit;
    edEmail->setObjectName("edEmail");
    edEmail->setToolTip(QStringLiteral("Type the sender's whole e-mail address, for example friend@home.example"));
    edDomain = new QLineEdit;
    edDomain->setObjectName("edDomain");
    edDomain->setToolTip(QStringLiteral("The domain is the part after the '@' symbol"));
    cbLine = new QComboBox;
    cbLine->setObjectName("cbLine");
    // The saved line is later found again by this shown caption.
    for (std::string_view line : ExceptionLines)
        cbLine->addItem(shownText(line));
    cbWhat = new QComboBox;
    cbWhat->setObjectName("cbWhat");
    // Only the first `HeaderConditions` captions are offered, so `cbWhat`'s index is the saved
    // condition number.
    for (int i = 0; i < HeaderConditions; ++i)
        cbWhat->addItem(shownText(ConditionCaptions[static_cast<size_t>(i)]));
    edSubject = new QLineEdit;
    edSubject->setObjectName("edSubject");
    cbCase = new QCheckBox(QStringLiteral("&Check if case matters (upper/lower)"));
    cbCase->setObjectName("cbCase");

    grid->addWidget(rbEmail, 0, 0);
    grid->addWidget(edEmail, 0, 1, 1, 2);
    grid->addWidget(rbDomain, 1, 0);
    grid->addWidget(edDomain, 1, 1, 1, 2);
    grid->addWidget(rbSubject, 2, 0);
    grid->addWidget(cbLine, 2, 1);
    grid->addWidget(cbWhat, 2, 2);
    grid->addWidget(edSubject, 3, 1, 1, 2);
    grid->addWidget(cbCase, 4, 1, 1, 2);
    grid->setColumnMinimumWidth(2, 180);
    grid->setColumnStretch(2, 1);
    body()->addLayout(grid);

    auto* lblIcons = new QLabel(
        QStringLiteral("Select an &image to easily associate an incoming e-mail from a friend or mailing list."));
    lblIcons->setWordWrap(true);
    lblIcons->setFixedWidth(420);
    body()->addWidget(lblIcons);
    gridIcons = new QTableWidget(1, IconCells);
    gridIcons->setObjectName("gridIcons");
    gridIcons->horizontalHeader()->hide();
    gridIcons->verticalHeader()->hide();
    // Minimum and default section sizes are both set to the cell size, so each column and the row
    // come out exactly one cell big and fit the fixed size set below.
    gridIcons->horizontalHeader()->setMinimumSectionSize(CellSize.width());
    gridIcons->horizontalHeader()->setDefaultSectionSize(CellSize.width());
    gridIcons->verticalHeader()->setMinimumSectionSize(CellSize.height());
    gridIcons->verticalHeader()->setDefaultSectionSize(CellSize.height());
    gridIcons->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridIcons->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridIcons->setSelectionMode(QAbstractItemView::SingleSelection);
    gridIcons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridIcons->setIconSize(QSize(16, 16));
    gridIcons->setTabKeyNavigation(false);
    for (int i = 0; i < IconCells; ++i) {
        auto* cell = new QTableWidgetItem;
        cell->setIcon(MarkIcons()[static_cast<size_t>(Mark::FirstException) + static_cast<size_t>(i)]);
        cell->setTextAlignment(Qt::AlignCenter);
        gridIcons->setItem(0, i, cell);
    }
    // The frame is counted on both sides: n cells make the table n*22 + 2*frame wide and 21 +
    // 2*frame tall, with no scroll bars.
    const int frame = 2 * gridIcons->frameWidth();
    gridIcons->setFixedSize(IconCells * CellSize.width() + frame, CellSize.height() + frame);
    lblIcons->setBuddy(gridIcons);
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(gridIcons);
    iconRow->addStretch(1);
    body()->addLayout(iconRow);
    // The leftmost picture is chosen until `setAnswer` picks another.
    setIconIndex(Mark::FirstException);

    setTabChain({rbEmail, edEmail, rbDomain, edDomain, rbSubject, cbLine, cbWhat, edSubject, cbCase, gridIcons, btOK,
                 btCancel});
    installHelp(this, help::SpamSettings, boxes);
    for (QWidget* field : std::initializer_list<QWidget*>{edEmail, edDomain, edSubject})
        setHelpContext(field, 2000);
    setHelpContext(cbWhat, 2001);
    setHelpContext(cbCase, 2002);
    // `buttonClicked` fires only for user clicks; programmatic checks in `setAnswer` call
    // `rbClick` themselves.
    connect(kinds, &QButtonGroup::buttonClicked, this, [this] {
        rbClick();
        updateMatches();
    });
    for (QLineEdit* edit : {edEmail, edDomain, edSubject})
        connect(edit, &QLineEdit::textChanged, this, &TfrmAlwaysAccept::updateMatches);
    for (QComboBox* box : {cbLine, cbWhat})
        connect(box, &QComboBox::currentIndexChanged, this, &TfrmAlwaysAccept::updateMatches);
    connect(cbCase, &QCheckBox::toggled, this, &TfrmAlwaysAccept::updateMatches);
    connect(btOK, &QPushButton::clicked, this, &TfrmAlwaysAccept::btOKClick);
    // Sets the initial visibility for the default Email kind.
    rbClick();
}

void TfrmAlwaysAccept::rbClick() {
    // `rbSubject` and `cbLine` stay visible for every kind; only the condition, text and case
    // controls follow the Subject choice.
    const bool line = rbSubject->isChecked();
    edEmail->setVisible(rbEmail->isChecked());
    edDomain->setVisible(rbDomain->isChecked());
    cbWhat->setVisible(line);
    edSubject->setVisible(line);
    cbCase->setVisible(line);
    QLineEdit* field = rbEmail->isChecked() ? edEmail : rbDomain->isChecked() ? edDomain : edSubject;
    field->setFocus();
}

void TfrmAlwaysAccept::showEvent(QShowEvent* event) {
    RuleDialog::showEvent(event);
    // `rbClick` runs again once the window is shown, so the focus lands in the checked kind's
    // field.
    rbClick();
    // Making the chosen cell current again keeps it selected, and `iconIndex` reads its choice
    // from that selection.
    gridIcons->setCurrentCell(0, iconIndex() - Mark::FirstException);
}

int TfrmAlwaysAccept::iconIndex() const {
    const auto selected = gridIcons->selectedItems();
    // With no cell selected, the leftmost picture counts as chosen.
    return selected.isEmpty() ? Mark::FirstException : Mark::FirstException + selected.front()->column();
}

void TfrmAlwaysAccept::setIconIndex(int icon) {
    // An icon outside the exception range falls back to the leftmost picture.
    if (icon < Mark::FirstException || icon > Mark::LastException)
        icon = Mark::FirstException;
    gridIcons->setCurrentCell(0, icon - Mark::FirstException);
}

void TfrmAlwaysAccept::setAnswer(const ExceptionAnswer& answer) {
    using Kind = ExceptionAnswer::Kind;
    (answer.kind == Kind::Address ? rbEmail : answer.kind == Kind::Domain ? rbDomain : rbSubject)->setChecked(true);
    edEmail->setText(shownText(answer.address));
    edDomain->setText(shownText(answer.domain));
    edSubject->setText(shownText(answer.text));
    const int line = cbLine->findText(shownText(answer.line));
    // A saved line whose caption is not listed falls back to the first line.
    cbLine->setCurrentIndex(line >= 0 ? line : 0);
    cbWhat->setCurrentIndex(answer.condition);
    cbCase->setChecked(answer.caseSensitive);
    setIconIndex(answer.icon);
    // Checking a button in code sends no `buttonClicked`, so the visibility is updated here.
    rbClick();
}

ExceptionAnswer TfrmAlwaysAccept::answer() const {
    using Kind = ExceptionAnswer::Kind;
    ExceptionAnswer a;
    // All three texts are kept whichever kind is checked; only `kind` says which one applies.
    a.kind = rbEmail->isChecked() ? Kind::Address : rbDomain->isChecked() ? Kind::Domain : Kind::Line;
    a.address = typedText(edEmail->text());
    a.domain = typedText(edDomain->text());
    a.text = typedText(edSubject->text());
    a.line = comboText(cbLine);
    a.condition = cbWhat->currentIndex();
    a.caseSensitive = cbCase->isChecked();
    a.icon = iconIndex();
    return a;
}

RuleBook TfrmAlwaysAccept::ruleNow() const {
    RuleBook book;
    // `ruleNow` fills only the exception list, with the current answer in row 1.
    writeExceptionRow(book.exceptions, 1, answer());
    return book;
}

void TfrmAlwaysAccept::btOKClick() {
    // Only the field of the checked kind is checked for blank text; the hidden fields may stay
    // empty.
    if (rbEmail->isChecked() && blankRuleText(typedText(edEmail->text())))
        return refuse("The email line cannot be blank", edEmail);
    if (rbDomain->isChecked() && blankRuleText(typedText(edDomain->text())))
        return refuse("The domain line cannot be blank", edDomain);
    if (rbSubject->isChecked() && blankRuleText(typedText(edSubject->text())))
        return refuse("The subject line cannot be blank", edSubject);
    accept();
}

} // namespace veltrane
