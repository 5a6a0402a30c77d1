/*
 * Builds and runs the modal spam settings window. Four rule grids (subject, headers, sender,
 * exceptions) each show a RuleTableModel over a RuleList, and further pages cover size limits, the
 * known-spammers list, domain checks and authentication. Each RuleList keeps its column captions
 * in row 0, so every model or view row is shifted by one to reach its list row. Each show repaints
 * the widgets from parts_.rules.options under the showingOptions_ flag, so those programmatic
 * changes are not written back; user changes go straight into the options. OK removes duplicate
 * rows and saves the rule files, Cancel reads them back from disk, and the destructor stores the
 * column widths. Rule dialogs run through runDialog and printing goes through choosePrinter, and
 * both of these can be replaced.
 */
#include "ui/optsmain.h"

#include "base/datafolder.h"
#include "base/messageboxes.h"
#include "message/datetext.h"
#include "message/markstate.h"
#include "rules/ruleanswers.h"
#include "rules/ruleedits.h"
#include "settings/settingsstore.h"
#include "ui/authpage.h"
#include "ui/header.h"
#include "ui/help.h"
#include "ui/import.h"
#include "ui/optalway.h"
#include "ui/optfrom.h"
#include "ui/optsubj.h"
#include "ui/pictures.h"
#include "ui/qDelete.h"
#include "ui/uitext.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

namespace veltrane {

namespace {

// Height in screen pixels of a grid row. Printing multiplies it by the printer resolution over 96.
constexpr int RowHeight = 19;

// Constants for each list kind. The section names the settings-store group for column widths and
// is also the suffix of the grid's object name. When the rule file exists, the stored widths are
// not applied.
struct GridInfo {
    RuleListKind kind;
    const char* section; // of the column widths in the settings store
    const char* printTitle;
    const QString* file;
};

// Searches the table linearly. A kind with no entry falls back to the Subject entry rather than
// failing.
const GridInfo& infoOf(RuleListKind kind) {
    static const GridInfo infos[] = {
        {RuleListKind::Subject, "Subject", "Veltrane - Subject Line Settings", &RuleFile::Subject},
        {RuleListKind::Header, "Headers", "Veltrane - Email Header Settings", &RuleFile::Header},
        {RuleListKind::Sender, "Sender", "Veltrane - Sender Settings", &RuleFile::Sender},
        {RuleListKind::Exception, "Exceptions", "Veltrane - List of Exceptions ", &RuleFile::Exceptions},
    };
    for (const GridInfo& info : infos)
        if (info.kind == kind)
            return info;
    return infos[0];
}

// Intros and notes use this word-wrapping label. It belongs to whatever layout it is later added
// to.
QLabel* wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// Shows the mark's icon at 16x16 and uses mark directly as the index into MarkIcons().
QLabel* iconLabel(int mark) {
    auto* label = new QLabel;
    label->setPixmap(MarkIcons()[static_cast<size_t>(mark)].pixmap(16, 16));
    return label;
}

// The page "Size" and "Valid Domains" pair their radio buttons with the mark icons.
QRadioButton* markRadio(const QString& caption, int mark) {
    auto* rb = new QRadioButton(caption);
    rb->setIcon(MarkIcons()[static_cast<size_t>(mark)]);
    return rb;
}

} // namespace

// -- RuleTableModel ---------------------------------------------------------------------------

RuleTableModel::RuleTableModel(RuleList& list, MessageBoxes* boxes, QObject* parent)
    : QAbstractTableModel(parent), list_(list), boxes_(boxes) {}

// An empty reset makes every attached view reread all rows and columns. It follows each change
// made to the RuleList outside setData, such as insert, delete, move, sort, import or reload.
void RuleTableModel::refresh() {
    beginResetModel();
    endResetModel();
}

// Exceptions have their own column layout; the other three lists share the subject layout. The
// unary plus turns both enumerators into int so the conditional has one type.
int RuleTableModel::iconColumn() const {
    return list_.kind() == RuleListKind::Exception ? +ExceptionColumn::Icon : +SubjectColumn::Icon;
}

// Row 0 of the list holds the captions, so the model shows rowCount()-1 rows. The max keeps a list
// with no rows at 0 instead of -1, and child indexes get no rows because the table is flat.
int RuleTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(0, list_.rowCount() - 1);
}

int RuleTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.columnCount();
}

QVariant RuleTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // Adds one to skip the caption row: model row 0 is list row 1.
    const int row = index.row() + 1, column = index.column();
    const RuleListKind kind = list_.kind();
    const bool exception = kind == RuleListKind::Exception;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The icon column shows no text; its mark is given through DecorationRole instead.
        return column == iconColumn() ? QVariant() : QVariant(shownText(list_.cell(column, row)));
    case Qt::DecorationRole:
        if (column == iconColumn()) {
            const auto icon = list_.icon(row);
            // The icon is optional and is checked against Mark::IconCount. A missing or
            // out-of-range icon value draws nothing instead of indexing past the icon table.
            if (icon && *icon >= 0 && *icon < Mark::IconCount)
                return MarkIcons()[static_cast<size_t>(*icon)];
        }
        return {};
    case Qt::FontRole:
        // Exception rows are always bold in the highlighted column. Rows of the other lists are
        // bold there only when their Delete flag is set.
        if (column == highlightedColumn(kind) && (exception || list_.flag(SubjectColumn::Delete, row))) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        // In the other lists, a highlighted cell whose row lacks the Delete flag is drawn blue
        // instead. Each such row is therefore either bold or blue, never both.
        if (!exception && column == highlightedColumn(kind) && !list_.flag(SubjectColumn::Delete, row))
            return QColor(Qt::blue);
        return {};
    case Qt::TextAlignmentRole:
        // Only hit counts are right-aligned, so numbers line up; every other column is
        // left-aligned.
        if (column == list_.hitsColumn())
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Column captions are read from list row 0. Vertical headers get nothing, and the grid hides them
// anyway.
QVariant RuleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return shownText(list_.cell(section, 0));
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// Every cell is selectable, but only cells that cellEditable allows for this kind and column get
// the editable flag. The grid's edit triggers therefore open editors only there.
Qt::ItemFlags RuleTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.isValid() && cellEditable(list_.kind(), index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

// Handles an in-place grid edit. It runs its checks in order: hit format, blank rule text, then
// the pattern check. Any refusal returns false and leaves the cell as it was. On success it writes
// list row index.row()+1 and reports just that one cell as changed.
bool RuleTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !cellEditable(list_.kind(), index.column()))
        return false;
    // typedText converts the edited QString into the stored std::string form before any check sees
    // it.
    const std::string text = typedText(value.toString());
    // The hit column accepts only text that acceptableHits allows. A refusal just beeps, with no
    // message.
    if (index.column() == list_.hitsColumn() && !acceptableHits(text)) {
        QApplication::beep();
        return false;
    }
    // An untouched blank cell (the empty row of an empty list) is no new rule text.
    if (index.column() != list_.hitsColumn() && blankRuleText(text) &&
        text != list_.cell(index.column(), index.row() + 1)) {
        // An empty refusal string means the blank text is allowed; any other string is the message
        // to show.
        if (const std::string refusal = blankMatchesRefusal(list_, index.row() + 1); !refusal.empty()) {
            // When the model was built without message boxes (a null pointer), refusals fall back
            // to a beep.
            if (boxes_)
                boxes_->error(refusal);
            else
                QApplication::beep();
            return false;
        }
    }
    // Every edit, including the hit column, is checked last by patternCellRefusal against its
    // target list row.
    if (const std::string refusal = patternCellRefusal(list_, index.row() + 1, text); !refusal.empty()) {
        if (boxes_)
            boxes_->error(refusal);
        else
            QApplication::beep();
        return false;
    }
    // The list is written only after all the checks pass, so a refused edit never reaches the
    // RuleList.
    list_.setCell(index.column(), index.row() + 1, text);
    emit dataChanged(index, index);
    return true;
}

// -- Printing ---------------------------------------------------------------------------------

void printRuleList(const RuleList& list, const QString& title, QPrinter& printer) {
    // Prints the list as a paged table. Each page has a title band carrying the date and time, a
    // repeated caption row, and the page number in a bottom band. If the painter cannot begin on
    // the printer, nothing is printed and no error is reported.
    QPainter p;
    if (!p.begin(&printer))
        return;
    // The rectangle starts at the origin because painter coordinates begin at the top-left of the
    // printable area.
    const QRect area(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    // Example: at 600 dpi the scale is 6.25, so a row of 19 becomes int(118.75) = 118 device
    // pixels and a band of 40 becomes 250.
    const double scale = printer.resolution() / 96.0; // the widths are screen pixels
    QFont body = p.font();
    body.setPointSizeF(9);
    QFont heading = body;
    heading.setBold(true);
    heading.setPointSizeF(14);
    const int rowHeight = static_cast<int>(RowHeight * scale);
    const int bandHeight = static_cast<int>(40 * scale);
    const QDateTime now = QDateTime::currentDateTime();

    std::vector<int> columns; // printed columns; the hidden icon index of exceptions is not
    for (int c = 0; c < list.columnCount(); ++c)
        if (!(list.kind() == RuleListKind::Exception && c == ExceptionColumn::IconIndex))
            columns.push_back(c);
    // Chooses the icon column by kind in the same way as RuleTableModel::iconColumn.
    const int iconColumn = list.kind() == RuleListKind::Exception ? +ExceptionColumn::Icon : +SubjectColumn::Icon;

    // The space between the two bands, divided by the row height, less one row for the captions,
    // with at least 1. Example: with a height of 6600, bands of 250 and rows of 118,
    // (6600-500)/118 = 51, so 50 rules fit per page.
    const int rowsPerPage = std::max(1, (area.height() - 2 * bandHeight) / rowHeight - 1);
    // The count leaves out the caption row.
    const int rules = list.rowCount() - 1;
    // Ceiling division: 120 rules at 50 per page gives (120+49)/50 = 3 pages. An empty list still
    // prints one page that carries the captions.
    const int pagesNeeded = std::max(1, (rules + rowsPerPage - 1) / rowsPerPage);
    for (int page = 0; page < pagesNeeded; ++page) {
        if (page > 0)
            printer.newPage();
        p.setFont(heading);
        // The title is centred, the date is on the left and the time is on the right of the same
        // top band. All of them use the time captured once before the loop, so every page shows
        // the same moment.
        p.drawText(QRect(area.left(), area.top(), area.width(), bandHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                   title);
        p.setFont(body);
        p.drawText(QRect(area.left(), area.top(), area.width(), bandHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   dateText(now.date()));
        p.drawText(QRect(area.left(), area.top(), area.width(), bandHeight), Qt::AlignRight | Qt::AlignVCenter,
                   timeText(now.time()));
        // The page number is right-aligned in a band at the bottom of the page area, and the count
        // starts at 1.
        p.drawText(QRect(area.left(), area.bottom() - bandHeight, area.width(), bandHeight),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Page %1").arg(page + 1));

        // Draws one list row across the printed columns, with each cell inset by 2 scaled pixels
        // on each side. In the caption row the icon column prints its caption text instead of an
        // icon.
        auto drawRow = [&](int row, int top, bool headings) {
            int left = area.left();
            for (int c : columns) {
                const int width = static_cast<int>(list.columnWidth(c) * scale);
                const QRect cell(left + static_cast<int>(2 * scale), top, width - static_cast<int>(4 * scale),
                                 rowHeight);
                if (!headings && c == iconColumn) {
                    // Uses the same range check as the model, so a bad or missing icon value
                    // leaves the cell blank.
                    if (const auto icon = list.icon(row); icon && *icon >= 0 && *icon < Mark::IconCount) {
                        const int side = static_cast<int>(16 * scale);
                        MarkIcons()[static_cast<size_t>(*icon)].paint(
                            &p, QRect(cell.left(), top + (rowHeight - side) / 2, side, side));
                    }
                } else {
                    QFont f = body;
                    f.setBold(headings);
                    p.setFont(f);
                    const Qt::Alignment align =
                        (c == list.hitsColumn() && !headings ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
                    p.drawText(cell, static_cast<int>(align), shownText(list.cell(c, row)));
                }
                // Hidden columns were left out of columns, so the x position advances by printed
                // widths only.
                left += width;
            }
        };
        int top = area.top() + bandHeight;
        drawRow(0, top, true);
        top += rowHeight;
        for (int i = 0; i < rowsPerPage; ++i) {
            // Example: with 50 rows per page, the first body row of the second page (page 1) is
            // list row 1 + 50 = 51.
            const int row = 1 + page * rowsPerPage + i;
            // The last page stops as soon as the list runs out of rows.
            if (row >= list.rowCount())
                break;
            drawRow(row, top, false);
            top += rowHeight;
        }
    }
    p.end();
}

// -- TfrmOptionsMain --------------------------------------------------------------------------

TfrmOptionsMain::TfrmOptionsMain(const Parts& parts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      parts_(parts), knownEditor_(parts.blacklist) {
    setObjectName("frmOptionsMain");
    setWindowTitle(QStringLiteral("Spam Settings"));
    setModal(true);
    // Both hooks default to the real modal dialogs. Insert, Edit and Import use runDialog, and
    // Print uses choosePrinter; a test can assign either to avoid modal windows.
    runDialog = [](QDialog& dialog) { return dialog.exec(); };
    choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(veltrane::picture(QStringLiteral("spam")).pixmap(32, 32));
    top->addWidget(picture);
    top->addWidget(new HeadingLabel(QStringLiteral("Spam Settings")));
    top->addStretch(1);
    layout->addLayout(top);

    // Each list page writes its model, grid and buttons into the RulePage member passed in. Later
    // handlers reach them through that member.
    pages = new QTabWidget;
    pages->setObjectName("pages");
    pages->addTab(buildListPage(Subject,
                                QStringLiteral("If a subject line matches the criteria below the email will be "
                                               "considered a SPAM"),
                                QStringLiteral("Conditions"), true),
                  QStringLiteral("Subject"));
    pages->addTab(buildListPage(Headers,
                                QStringLiteral("If an e-mail header matches a criteria below it will be considered a "
                                               "SPAM."),
                                QStringLiteral("Conditions"), false),
                  QStringLiteral("Headers"));
    pages->addTab(buildListPage(Sender,
                                QStringLiteral("If a message is from someone matching a pattern below it will be "
                                               "considered a SPAM"),
                                QStringLiteral("Conditions"), false),
                  QStringLiteral("Sender"));
    pages->addTab(buildSizePage(), QStringLiteral("Size"));
    pages->addTab(buildListPage(Exceptions,
                                QStringLiteral("Always accept e-mail under the following conditions. Message will be "
                                               "marked with a bitmap."),
                                QStringLiteral("Exceptions"), true),
                  QStringLiteral("Exceptions"));
    pages->addTab(buildBlacklistPage(), QStringLiteral("BlackList"));
    pages->addTab(buildDomainsPage(), QStringLiteral("Valid Domains"));
    // The authentication page edits the options and accounts itself; showOptions only asks it to
    // refresh.
    pageAuth = new AuthBlocklistsPage(parts_.rules.options, parts_.accounts);
    pages->addTab(pageAuth, QStringLiteral("Authentication && blocklists"));
    layout->addWidget(pages, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btOK = new QPushButton(QStringLiteral("OK"));
    btOK->setObjectName("btOK");
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"));
    btCancel->setObjectName("btCancel");
    btHelp = new QPushButton(QStringLiteral("&Help"));
    btHelp->setObjectName("btHelp");
    for (QPushButton* b : {btOK, btCancel, btHelp})
        bottom->addWidget(b);
    layout->addLayout(bottom);
    connect(btOK, &QPushButton::clicked, this, &TfrmOptionsMain::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmOptionsMain::btCancelClick);
    connect(btHelp, &QPushButton::clicked, this, &TfrmOptionsMain::btHelpClick);

    // Gives the window its help topic, the same one the Help button opens.
    installHelp(this, help::SpamSettings, parts_.boxes);
    import = new TfrmImportSpam(this);
    // Wide enough for every page's tab to show its whole name, without scroll arrows.
    const QMargins margins = layout->contentsMargins();
    // The width is at least 660 pixels, with 8 pixels of slack beyond the tab bar and margins. The
    // height is always 500.
    setFixedSize(std::max(660, pages->tabBar()->sizeHint().width() + margins.left() + margins.right() + 8), 500);

    // The grids' widths from the store count where no list file gives its own.
    readRules();
    // readRules has already filled the lists from their files. Here stored widths are applied only
    // to lists whose rule file does not exist.
    SettingsStore store;
    for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions}) {
        const GridInfo& info = infoOf(page->kind);
        if (QFileInfo::exists(dataFile(*info.file)))
            continue;
        RuleList& list = page->model->list();
        for (int c = 0; c < list.columnCount(); ++c) {
            // Keys are "col0", "col1" and so on. The default of -1 marks a missing key, and then
            // the list's own width stays.
            const int width = store.ReadInteger(info.section, "col" + std::to_string(c), -1);
            if (width >= 0)
                list.setColumnWidth(c, width);
        }
    }
    // Pushes the lists' widths into the grid columns after the models reset.
    refreshGrids();
    pages->setCurrentIndex(0);
}

// Writes every column width of all four lists to the store on every close, whether by OK or
// Cancel. This includes the hidden exception icon column.
TfrmOptionsMain::~TfrmOptionsMain() {
    SettingsStore store;
    for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions}) {
        const RuleList& list = page->model->list();
        for (int c = 0; c < list.columnCount(); ++c)
            store.WriteInteger(infoOf(page->kind).section, "col" + std::to_string(c), list.columnWidth(c));
    }
    (void)store.close(); // at exit there is no one left to tell
}

// A kind with no page falls back to the Subject page rather than returning null.
RulePage* TfrmOptionsMain::pageOf(RuleListKind kind) {
    for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions})
        if (page->kind == kind)
            return page;
    return &Subject;
}

QWidget* TfrmOptionsMain::buildListPage(RulePage& page, const QString& intro, const QString& countCaption,
                                        bool withImport) {
    // Any kind other than Subject, Header or Sender is served by the exceptions list.
    RuleList& list = page.kind == RuleListKind::Subject  ? parts_.rules.subject
                     : page.kind == RuleListKind::Header ? parts_.rules.header
                     : page.kind == RuleListKind::Sender ? parts_.rules.sender
                                                         : parts_.rules.exceptions;
    auto* widget = new QWidget;
    auto* layout = new QGridLayout(widget);
    layout->addWidget(wrapped(intro), 0, 0, 1, 2);

    // The model is parented to the dialog and given the message boxes, so refusals in setData
    // appear as error messages.
    page.model = new RuleTableModel(list, &parts_.boxes, this);
    page.grid = new QTableView;
    // Gives object names such as "gridSubject", built from the settings section.
    page.grid->setObjectName(QStringLiteral("grid") + infoOf(page.kind).section);
    page.grid->setModel(page.model);
    page.grid->verticalHeader()->hide();
    // The minimum is lowered along with the default, because Qt never sizes a section below its
    // minimum.
    page.grid->verticalHeader()->setMinimumSectionSize(RowHeight);
    page.grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    page.grid->horizontalHeader()->setSectionsClickable(true);
    page.grid->horizontalHeader()->setHighlightSections(false);
    page.grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    page.grid->horizontalHeader()->setMinimumSectionSize(8);
    page.grid->setShowGrid(true);
    page.grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    page.grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing or the edit key starts in-place editing. Double-click is connected below to the rule
    // dialog instead.
    page.grid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    page.grid->setIconSize(QSize(16, 16));
    page.grid->setWordWrap(false);
    // Tab leaves the grid instead of moving between its cells.
    page.grid->setTabKeyNavigation(false);
    // The dialog sees the grid's key presses first, so the Delete key can remove a rule; see
    // eventFilter.
    page.grid->installEventFilter(this);
    layout->addWidget(page.grid, 1, 0);

    auto* buttons = new QVBoxLayout;
    // Creates a button, stores it through the reference into the RulePage and adds it to the
    // button column.
    auto add = [&buttons](QPushButton*& button, const QString& caption) {
        button = new QPushButton(caption);
        buttons->addWidget(button);
    };
    add(page.btInsert, QStringLiteral("&Insert"));
    add(page.btEdit, QStringLiteral("&Edit"));
    add(page.btDelete, QStringLiteral("&Delete"));
    add(page.btPrint, QStringLiteral("&Print"));
    // Only the Subject and Exceptions pages ask for Import. The connect below is made only when
    // btImport has been set.
    if (withImport)
        add(page.btImport, QStringLiteral("I&mport"));
    add(page.btUp, QString());
    add(page.btDown, QString());
    page.btUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    page.btDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    page.btUp->setToolTip(QStringLiteral("Move item up one row"));
    page.btDown->setToolTip(QStringLiteral("Move item down one row"));
    page.btUp->setAccessibleName(QStringLiteral("Move item up one row"));
    page.btDown->setAccessibleName(QStringLiteral("Move item down one row"));
    buttons->addSpacing(8);
    page.lblCount = new QLabel(QStringLiteral("0"));
    QFont big = page.lblCount->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    page.lblCount->setFont(big);
    page.lblCount->setAlignment(Qt::AlignHCenter);
    buttons->addWidget(page.lblCount);
    auto* caption = new QLabel(countCaption);
    caption->setAlignment(Qt::AlignHCenter);
    buttons->addWidget(caption);
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 1);
    layout->setColumnStretch(0, 1);

    // The handlers capture a pointer to the RulePage member. Because it lives in the dialog, they
    // always reach the page's current model and grid.
    RulePage* p = &page;
    connect(page.btInsert, &QPushButton::clicked, this, [this, p] { btInsertClick(*p); });
    connect(page.btEdit, &QPushButton::clicked, this, [this, p] { btEditClick(*p); });
    connect(page.btDelete, &QPushButton::clicked, this, [this, p] { btDeleteClick(*p); });
    connect(page.btPrint, &QPushButton::clicked, this, [this, p] { btPrintClick(*p); });
    if (page.btImport)
        connect(page.btImport, &QPushButton::clicked, this, [this, p] { btImportClick(*p); });
    connect(page.btUp, &QPushButton::clicked, this, [this, p] { btUpClick(*p); });
    connect(page.btDown, &QPushButton::clicked, this, [this, p] { btDownClick(*p); });
    connect(page.grid, &QTableView::doubleClicked, this, [this, p] { btEditClick(*p); });
    // A click on a column header sorts the RuleList itself, when columnSortable allows it for this
    // kind, and then resets the view. The new order is kept and saved by OK.
    connect(page.grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [p](int column) {
        if (!columnSortable(p->kind, column))
            return;
        sortRules(p->model->list(), column);
        p->model->refresh();
    });
    // Writes a resized width back into the list. Hidden columns and zero widths are skipped, and
    // Qt reports a zero width when it hides a section, so the hidden icon-index column keeps its
    // width.
    connect(page.grid->horizontalHeader(), &QHeaderView::sectionResized, this, [p](int column, int, int width) {
        if (!p->grid->horizontalHeader()->isSectionHidden(column) && width > 0)
            p->model->list().setColumnWidth(column, width);
    });
    return widget;
}

QWidget* TfrmOptionsMain::buildSizePage() {
    auto* widget = new QWidget;
    auto* layout = new QGridLayout(widget);
    cbSmaller = new QCheckBox(QStringLiteral("If the message size is &smaller than"));
    nSmaller = new QSpinBox;
    // The smaller limit runs from 0 to 100000 in steps of 1, and the larger from 0 to 99999999 in
    // steps of 100. showOptions clamps stored values into these ranges.
    nSmaller->setRange(0, 100000);
    nSmaller->setSingleStep(1);
    // Each limit has a check-mark (Delete) and a question radio button. Only the check-mark
    // button's toggles are stored; its partner only changes it through mutual exclusion.
    rbSmallerCheck = markRadio(QStringLiteral("check mark"), Mark::Delete);
    rbSmallerQuestion = markRadio(QStringLiteral("question"), Mark::Question);
    cbLarger = new QCheckBox(QStringLiteral("If the message size is &larger than"));
    nLarger = new QSpinBox;
    nLarger->setRange(0, 99999999);
    nLarger->setSingleStep(100);
    rbLargerCheck = markRadio(QStringLiteral("check mark"), Mark::Delete);
    rbLargerQuestion = markRadio(QStringLiteral("question"), Mark::Question);
    for (QSpinBox* n : {nSmaller, nLarger}) {
        n->setMinimumWidth(110);
        n->setAlignment(Qt::AlignRight);
    }
    // Each pair of marks is a group of its own.
    auto* smallerBox = new QWidget;
    // Automatic radio exclusion works among buttons that share a parent. Giving each pair its own
    // widget keeps choosing one pair from clearing the other.
    auto* smallerMarks = new QHBoxLayout(smallerBox);
    smallerMarks->setContentsMargins(0, 0, 0, 0);
    smallerMarks->addWidget(new QLabel(QStringLiteral("then mark the message with a")));
    smallerMarks->addWidget(rbSmallerCheck);
    smallerMarks->addWidget(rbSmallerQuestion);
    smallerMarks->addStretch(1);
    auto* largerBox = new QWidget;
    auto* largerMarks = new QHBoxLayout(largerBox);
    largerMarks->setContentsMargins(0, 0, 0, 0);
    largerMarks->addWidget(new QLabel(QStringLiteral("then mark the message with a")));
    largerMarks->addWidget(rbLargerCheck);
    largerMarks->addWidget(rbLargerQuestion);
    largerMarks->addStretch(1);

    layout->addWidget(cbSmaller, 0, 0);
    layout->addWidget(nSmaller, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("bytes, ")), 0, 2);
    layout->addWidget(smallerBox, 1, 0, 1, 4);
    layout->setRowMinimumHeight(2, 16);
    layout->addWidget(cbLarger, 3, 0);
    layout->addWidget(nLarger, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("bytes, ")), 3, 2);
    layout->addWidget(largerBox, 4, 0, 1, 4);
    layout->setRowMinimumHeight(5, 16);
    layout->addWidget(wrapped(QStringLiteral("Note: Only messages with a check mark will be deleted.  The question "
                                             "mark is to notify you of a potential spam message to delete.")),
                      6, 0, 1, 4);
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(7, 1);

    RuleOptions& o = parts_.rules.options;
    // Wraps a handler so it runs only while showingOptions_ is false. The widget updates made by
    // showOptions then do not write back into the options.
    auto guard = [this](auto apply) {
        return [this, apply](auto... args) {
            if (!showingOptions_)
                apply(args...);
        };
    };
    // Toggling a size check also enables or disables that limit's spin box and radio buttons.
    connect(cbSmaller, &QCheckBox::toggled, this, guard([this, &o](bool on) {
                o.smallerOn = on;
                applySizeEnabling();
            }));
    connect(cbLarger, &QCheckBox::toggled, this, guard([this, &o](bool on) {
                o.largerOn = on;
                applySizeEnabling();
            }));
    connect(nSmaller, &QSpinBox::valueChanged, this, guard([&o](int v) { o.smallerLimit = v; }));
    connect(nLarger, &QSpinBox::valueChanged, this, guard([&o](int v) { o.largerLimit = v; }));
    // Storing only the check-mark state is enough: choosing question turns check off and writes
    // false.
    connect(rbSmallerCheck, &QRadioButton::toggled, this, guard([&o](bool on) { o.smallerDeletes = on; }));
    connect(rbLargerCheck, &QRadioButton::toggled, this, guard([&o](bool on) { o.largerDeletes = on; }));
    return widget;
}

QWidget* TfrmOptionsMain::buildBlacklistPage() {
    auto* widget = new QWidget;
    auto* layout = new QGridLayout(widget);
    auto* head = new QHBoxLayout;
    cbKnownSpammers =
        new QCheckBox(QStringLiteral("C&ompare e-mail with this list of known spammers. Will be marked with :"));
    head->addWidget(cbKnownSpammers);
    head->addWidget(iconLabel(Mark::KnownSpammer));
    head->addStretch(1);
    layout->addLayout(head, 0, 0, 1, 2);

    // While writable, the memo's text is copied into knownEditor_ on every change, as connected
    // below.
    memoKnown = new QPlainTextEdit;
    memoKnown->setObjectName("memoKnown");
    memoKnown->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoKnown->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoKnown->setTabChangesFocus(true);
    layout->addWidget(memoKnown, 1, 0);

    auto* buttons = new QVBoxLayout;
    btKnownEdit = new QPushButton(QStringLiteral("&Edit"));
    btKnownSave = new QPushButton(QStringLiteral("&Save"));
    btKnownCancel = new QPushButton(QStringLiteral("Cancel"));
    btKnownEdit->setObjectName("btKnownEdit");
    btKnownSave->setObjectName("btKnownSave");
    btKnownCancel->setObjectName("btKnownCancel");
    // These buttons never become the default button, so Enter keeps going to OK.
    for (QPushButton* b : {btKnownEdit, btKnownSave, btKnownCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // Save and Cancel start disabled; showKnownEditor later sets them from the editor's state.
    btKnownSave->setEnabled(false);
    btKnownCancel->setEnabled(false);
    buttons->addSpacing(8);
    lblSpammers = new QLabel(QStringLiteral("0"));
    QFont big = lblSpammers->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblSpammers->setFont(big);
    lblSpammers->setAlignment(Qt::AlignHCenter);
    buttons->addWidget(lblSpammers);
    auto* caption = new QLabel(QStringLiteral("Spammers"));
    caption->setAlignment(Qt::AlignHCenter);
    buttons->addWidget(caption);
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 1);
    layout->addWidget(wrapped(QStringLiteral(
                          "This is an editable list of the e-mail addresses and domain names of known spammers "
                          "collected from various public sources on the internet.   You may add or delete from this "
                          "list.")),
                      2, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);

    // The notice is a child of the page but outside the layout, so it can float over the memo,
    // where showKnownEditor places it.
    pnlNotice = new QLabel(QString::fromLatin1(KnownListEditor::RebuildNotice), widget);
    pnlNotice->setObjectName("pnlNotice");
    pnlNotice->setAlignment(Qt::AlignCenter);
    pnlNotice->setFrameShape(QFrame::Box);
    pnlNotice->setStyleSheet(QStringLiteral("background: lime; color: black; padding: 8px"));
    QFont noticeFont = pnlNotice->font();
    noticeFont.setBold(true);
    pnlNotice->setFont(noticeFont);
    pnlNotice->hide();

    connect(cbKnownSpammers, &QCheckBox::toggled, this, [this](bool on) {
        if (!showingOptions_)
            parts_.rules.options.blacklistOn = on;
    });
    // While the memo is read-only, text set by code does not change the editor's text.
    connect(memoKnown, &QPlainTextEdit::textChanged, this, [this] {
        if (!memoKnown->isReadOnly())
            knownEditor_.text = memoKnown->toPlainText();
    });
    connect(btKnownEdit, &QPushButton::clicked, this, &TfrmOptionsMain::btKnownEditClick);
    connect(btKnownSave, &QPushButton::clicked, this, &TfrmOptionsMain::btKnownSaveClick);
    connect(btKnownCancel, &QPushButton::clicked, this, &TfrmOptionsMain::btKnownCancelClick);
    return widget;
}

QWidget* TfrmOptionsMain::buildDomainsPage() {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->addWidget(wrapped(QStringLiteral("Veltrane can check the \"reply-to\" field for valid domain names.  Often "
                                             "invalid domain names are good indicators that the e-mail is indeed "
                                             "junk.")));
    // The example address is only explanatory text shown on the page.
    layout->addWidget(wrapped(QStringLiteral("The domain name is the part of the e-mail address after the @ sign: "
                                             "in jane.doe@mail.example.com the domain name is mail.example.com.")));
    cbValid = new QCheckBox(QStringLiteral("Check for &valid domain names within the senders e-mail address?"));
    cbValid->setObjectName("cbValid");
    layout->addWidget(cbValid);

    pnlValid = new QWidget;
    pnlValid->setObjectName("pnlValid");
    auto* panel = new QGridLayout(pnlValid);
    panel->addWidget(new QLabel(QStringLiteral("If the domain name is invalid or unknown mark the message with:")), 0,
                     0, 1, 3);
    rbCheck = markRadio(QStringLiteral("&check mark"), Mark::Delete);
    rbQuestion = markRadio(QStringLiteral("&question mark"), Mark::Question);
    rbCheck->setObjectName("rbCheck");
    rbQuestion->setObjectName("rbQuestion");
    panel->addWidget(rbCheck, 1, 0);
    panel->addWidget(rbQuestion, 2, 0);
    panel->addWidget(wrapped(QStringLiteral("Note: Only messages with a check mark will be deleted.")), 1, 1, 2, 1);
    panel->setColumnStretch(1, 1);
    layout->addWidget(pnlValid);

    auto* counter = new QHBoxLayout;
    btClear = new QPushButton(QStringLiteral("&Reset counter"));
    btClear->setObjectName("btClear");
    btClear->setAutoDefault(false);
    edUnknown = new QLineEdit;
    edUnknown->setObjectName("edUnknown");
    edUnknown->setReadOnly(true);
    edUnknown->setAlignment(Qt::AlignRight);
    edUnknown->setFixedWidth(80);
    counter->addWidget(btClear);
    counter->addSpacing(16);
    counter->addWidget(edUnknown);
    counter->addWidget(new QLabel(QStringLiteral("unknown domains have been detected")));
    counter->addStretch(1);
    layout->addLayout(counter);
    layout->addStretch(1);

    // The mark panel follows the checkbox even while options are being shown; only the write into
    // the options is guarded.
    connect(cbValid, &QCheckBox::toggled, this, [this](bool on) {
        pnlValid->setVisible(on);
        if (!showingOptions_)
            parts_.rules.options.domainCheckOn = on;
    });
    // As on the size page, storing only the check-mark button's state records the choice.
    connect(rbCheck, &QRadioButton::toggled, this, [this](bool on) {
        if (!showingOptions_)
            parts_.rules.options.domainCheckDeletes = on;
    });
    connect(btClear, &QPushButton::clicked, this, &TfrmOptionsMain::btClearClick);
    return widget;
}

bool TfrmOptionsMain::eventFilter(QObject* watched, QEvent* event) {
    // Only a bare Delete key counts; Delete with any modifier goes on to normal handling.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions}) {
            // Deletes the selected rule and consumes the key so the grid does nothing more with
            // it.
            if (watched == page->grid) { // while a cell is edited its editor has the keys
                btDeleteClick(*page);
                return true;
            }
        }
    }
    // Everything else, including Delete on other widgets, goes to the default handling.
    return QDialog::eventFilter(watched, event);
}

// -- Showing ----------------------------------------------------------------------------------

void TfrmOptionsMain::showEvent(QShowEvent* event) {
    // Each show reloads the blacklist and repaints every widget from the current options before
    // the window appears.
    prepareToShow();
    QDialog::showEvent(event);
}

void TfrmOptionsMain::prepareToShow() {
    // Reloads the known list from its file each time, then puts it into the memo before the editor
    // state sets read-only mode.
    knownEditor_.LoadMemoofKnownSpammers();
    memoKnown->setPlainText(knownEditor_.text);
    showKnownEditor();
    showOptions();
    // Row 0 captions are rewritten before the models reset, so the headers show them at once.
    for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions})
        page->model->list().writeHeadings(); // SetGridHeadings
    refreshGrids();
    updateCounts();
}

// Resets each model and then applies the list's widths to the grid again.
void TfrmOptionsMain::refreshGrids() {
    for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions}) {
        page->model->refresh();
        applyColumnWidths(*page);
    }
}

// For exceptions the icon-index column is always hidden; every other column is shown at the list's
// width.
void TfrmOptionsMain::applyColumnWidths(RulePage& page) {
    const RuleList& list = page.model->list();
    for (int c = 0; c < list.columnCount(); ++c) {
        const bool hidden = page.kind == RuleListKind::Exception && c == ExceptionColumn::IconIndex;
        page.grid->setColumnHidden(c, hidden);
        if (!hidden)
            page.grid->setColumnWidth(c, list.columnWidth(c));
    }
}

void TfrmOptionsMain::showOptions() {
    const RuleOptions& o = parts_.rules.options;
    // Set for the whole run, so the widget signals below do not write the values back.
    showingOptions_ = true;
    cbSmaller->setChecked(o.smallerOn);
    // Clamping through long long keeps an out-of-range stored value from showing as garbage. A
    // stored 150000 shows as 100000, and is written only if the user then changes it.
    nSmaller->setValue(static_cast<int>(std::clamp<long long>(o.smallerLimit, 0, nSmaller->maximum())));
    (o.smallerDeletes ? rbSmallerCheck : rbSmallerQuestion)->setChecked(true);
    cbLarger->setChecked(o.largerOn);
    nLarger->setValue(static_cast<int>(std::clamp<long long>(o.largerLimit, 0, nLarger->maximum())));
    (o.largerDeletes ? rbLargerCheck : rbLargerQuestion)->setChecked(true);
    cbKnownSpammers->setChecked(o.blacklistOn);
    cbValid->setChecked(o.domainCheckOn);
    // Set directly because setChecked with an unchanged state emits no toggled signal, so the
    // handler would not run.
    pnlValid->setVisible(o.domainCheckOn);
    (o.domainCheckDeletes ? rbCheck : rbQuestion)->setChecked(true);
    // The unknown-domain count is stored as text and shown read-only.
    edUnknown->setText(shownText(o.unknownDomains));
    pageAuth->showOptions();
    // Cleared before applySizeEnabling, which reads the two size checkboxes to enable their
    // controls.
    showingOptions_ = false;
    applySizeEnabling();
}

void TfrmOptionsMain::applySizeEnabling() {
    // The limit and both radio buttons of each size rule are usable only while its checkbox is
    // ticked.
    for (QWidget* w : std::initializer_list<QWidget*>{nSmaller, rbSmallerCheck, rbSmallerQuestion})
        w->setEnabled(cbSmaller->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{nLarger, rbLargerCheck, rbLargerQuestion})
        w->setEnabled(cbLarger->isChecked());
}

// Mirrors the known-list editor's state onto the memo and its buttons. A read-only memo gets a
// fixed grey background, and a writable one gets the application's normal base colour.
void TfrmOptionsMain::showKnownEditor() {
    const KnownListEditor& e = knownEditor_;
    memoKnown->setReadOnly(e.readOnly);
    QPalette palette = memoKnown->palette();
    palette.setColor(QPalette::Base,
                     e.readOnly ? QColor(0xd4, 0xd0, 0xc8) : QApplication::palette().color(QPalette::Base));
    memoKnown->setPalette(palette);
    btKnownSave->setEnabled(e.saveEnabled);
    btKnownCancel->setEnabled(e.cancelEnabled);
    for (QPushButton* b : {btKnownEdit, btKnownSave, btKnownCancel})
        b->setVisible(e.buttonsVisible);
    // An empty notice hides the panel. Otherwise the panel is sized to its text, centred over the
    // memo and raised above it.
    if (e.notice.isEmpty()) {
        pnlNotice->hide();
    } else {
        pnlNotice->setText(e.notice);
        pnlNotice->adjustSize();
        // The memo and the notice share the page as parent, so the memo's geometry is already in
        // the notice's coordinates.
        const QRect area = memoKnown->geometry();
        pnlNotice->move(area.center() - QPoint(pnlNotice->width() / 2, pnlNotice->height() / 2));
        pnlNotice->show();
        pnlNotice->raise();
    }
}

// A list for which holdsNoRule is true shows 0, even when it still has a row below the captions.
// Otherwise the count is the list's rows minus the caption row.
void TfrmOptionsMain::updateCounts() {
    for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions})
        page->lblCount->setText(
            QString::number(holdsNoRule(page->model->list()) ? 0 : page->model->list().rowCount() - 1));
    // The spammer count is the number of lines in the known-list editor.
    lblSpammers->setText(QString::number(knownEditor_.lineCount()));
}

// -- OK, Cancel, Help -------------------------------------------------------------------------

void TfrmOptionsMain::readRules() {
    // The wait cursor is restored before any error is shown. After a read error the window goes on
    // with whatever was read.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status read = readSettings(parts_.rules, dataFolder());
    QApplication::restoreOverrideCursor();
    if (!read.ok())
        parts_.boxes.error(read.error());
}

void TfrmOptionsMain::btOKClick() {
    // Duplicates are removed before saving. The grids and counts are then refreshed, so the result
    // is visible even if the window stays open.
    for (RulePage* page : {&Subject, &Headers, &Sender, &Exceptions})
        DeleteDupsFromGrid(page->model->list());
    refreshGrids();
    updateCounts();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = saveRuleFiles(parts_.rules, parts_.boxes);
    QApplication::restoreOverrideCursor();
    // A file that could not be written keeps the window open with its edits, so nothing is lost; a
    // file that could not be read at start is never written over, and staying open would not help.
    if (!saved && parts_.rules.unread.empty())
        return;
    // A blacklist edit still in progress is saved as if Save had been pressed, before the window
    // closes.
    if (knownEditor_.saveEnabled)
        btKnownSaveClick();
    accept();
}

// Discards changes by reading the rule files from disk again into the same lists the grids show.
// The pending blacklist edit is cancelled only when that read succeeds.
void TfrmOptionsMain::btCancelClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status read = readSettings(parts_.rules, dataFolder());
    QApplication::restoreOverrideCursor();
    refreshGrids();
    if (!read.ok())
        parts_.boxes.error(read.error());
    else if (knownEditor_.cancelEnabled)
        btKnownCancelClick();
    // Calls the base class because this class's reject override calls btCancelClick, and calling
    // it here would recurse without end.
    QDialog::reject();
}

// Escape and the title-bar close button come through here, so they discard changes just like
// Cancel.
void TfrmOptionsMain::reject() {
    btCancelClick();
}

void TfrmOptionsMain::btHelpClick() {
    showHelpTopic(help::SpamSettings, parts_.boxes);
}

// -- List commands ----------------------------------------------------------------------------

int TfrmOptionsMain::selectedRow(const RulePage& page) const {
    // Converts the current view row to a list row. With no current cell, row 1, the first rule, is
    // used.
    const QModelIndex current = page.grid->currentIndex();
    return current.isValid() ? current.row() + 1 : 1;
}

void TfrmOptionsMain::selectRow(RulePage& page, int row) {
    // Clamps to the rule rows 1..rowCount()-1 and converts back to a view row, keeping the current
    // column. After deleting the last of 5 rules, row 5 clamps to 4, which is view row 3.
    const int r = std::clamp(row, 1, page.model->list().rowCount() - 1) - 1;
    const int column = std::max(0, page.grid->currentIndex().column());
    page.grid->setCurrentIndex(page.model->index(r, column));
    page.grid->selectionModel()->select(page.model->index(r, column), QItemSelectionModel::ClearAndSelect);
}

// Each kind's dialog starts from default answers. A rule is inserted at the selected row only when
// the dialog is accepted; on cancel row stays -1 and the selection is left alone.
void TfrmOptionsMain::btInsertClick(RulePage& page) {
    RuleList& list = page.model->list();
    const int selected = selectedRow(page);
    int row = -1;
    switch (page.kind) {
    case RuleListKind::Subject: {
        TfrmOptionsSubject dialog(parts_.boxes, this);
        dialog.setAnswer(SubjectAnswer{0, "", false, true});
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted) {
            row = insertRule(list, selected);
            writeSubjectRow(list, row, dialog.answer());
        }
        break;
    }
    case RuleListKind::Header: {
        TfrmHeaders dialog(parts_.accounts, parts_.boxes, this);
        HeaderAnswer start;
        start.header = std::string(headerKeywords().front());
        dialog.setAnswer(start);
        // The country button is shown only when inserting; Edit hides it.
        dialog.btCountry->setVisible(true);
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted) {
            row = insertRule(list, selected);
            writeHeaderRow(list, row, dialog.answer());
        }
        break;
    }
    case RuleListKind::Sender: {
        TfrmOptionsFROM dialog(parts_.boxes, this);
        // The sender dialog starts from fixed defaults whose fields are defined by SenderAnswer.
        dialog.setAnswer(SenderAnswer{1, 2, "", true});
        dialog.btCountry->setVisible(true);
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted) {
            row = insertRule(list, selected);
            writeSenderRow(list, row, dialog.answer());
        }
        break;
    }
    case RuleListKind::Exception: {
        TfrmAlwaysAccept dialog(parts_.boxes, this);
        dialog.setAnswer(ExceptionAnswer{});
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted) {
            row = insertRule(list, selected);
            writeExceptionRow(list, row, dialog.answer());
        }
        break;
    }
    }
    // The model is reset even after a cancel, which costs nothing but a redraw.
    page.model->refresh();
    if (row > 0)
        selectRow(page, row);
    updateCounts();
}

void TfrmOptionsMain::btEditClick(RulePage& page) {
    RuleList& list = page.model->list();
    const int row = selectedRow(page);
    // A row whose column 1 is empty counts as nothing selected. The sender page reports it as
    // information; the other pages report it as an error.
    if (list.cell(1, row).empty()) {
        const std::string text = "Error: nothing selected to edit";
        page.kind == RuleListKind::Sender ? parts_.boxes.information(text) : parts_.boxes.error(text);
        return;
    }
    switch (page.kind) {
    case RuleListKind::Subject: {
        TfrmOptionsSubject dialog(parts_.boxes, this);
        // Starts from the dialog's own answer, so any field the row does not set keeps the
        // dialog's default, and then lays the row's values over it.
        SubjectAnswer a = dialog.answer();
        readSubjectRow(list, row, a);
        dialog.setAnswer(a);
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted)
            writeSubjectRow(list, row, dialog.answer());
        break;
    }
    case RuleListKind::Header: {
        TfrmHeaders dialog(parts_.accounts, parts_.boxes, this);
        HeaderAnswer a = dialog.answer();
        readHeaderRow(list, row, a);
        dialog.setAnswer(a);
        dialog.btCountry->setVisible(false);
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted)
            writeHeaderRow(list, row, dialog.answer());
        break;
    }
    case RuleListKind::Sender: {
        TfrmOptionsFROM dialog(parts_.boxes, this);
        SenderAnswer a = dialog.answer();
        readSenderRow(list, row, a);
        dialog.setAnswer(a);
        dialog.btCountry->setVisible(false);
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted)
            writeSenderRow(list, row, dialog.answer());
        break;
    }
    case RuleListKind::Exception: {
        TfrmAlwaysAccept dialog(parts_.boxes, this);
        ExceptionAnswer a = dialog.answer();
        readExceptionRow(list, row, a);
        dialog.setAnswer(a);
        dialog.setListedMessages(&listed_);
        if (runDialog(dialog) == QDialog::Accepted)
            writeExceptionRow(list, row, dialog.answer());
        break;
    }
    }
    page.model->refresh();
    // Keeps the edited row selected after the reset, which would otherwise lose the current index.
    selectRow(page, row);
}

void TfrmOptionsMain::btDeleteClick(RulePage& page) {
    const int row = selectedRow(page);
    // Removes the rule at the selected row. The selection then stays at the same index, clamped if
    // the last rule went.
    deleteRule(page.model->list(), row);
    page.model->refresh();
    selectRow(page, row);
    updateCounts();
}

void TfrmOptionsMain::btPrintClick(RulePage& page) {
    // Printing uses high resolution in portrait; printRuleList scales the screen widths to match.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    const QString title = QString::fromLatin1(infoOf(page.kind).printTitle);
    printer.setDocName(title);
    // Nothing is printed when the printer choice is declined.
    if (choosePrinter(printer))
        printRuleList(page.model->list(), title, printer);
}

void TfrmOptionsMain::btImportClick(RulePage& page) {
    // The Exceptions page imports addresses and the Subject page imports keywords. One import
    // dialog is reused and prepared with the matching heading each time.
    const bool addresses = page.kind == RuleListKind::Exception;
    import->prepare(
        QString::fromLatin1(addresses ? TfrmImportSpam::AddressesHeading : TfrmImportSpam::KeywordsHeading));
    if (runDialog(*import) == QDialog::Accepted) {
        // importedEntries turns the dialog's lines into entries, each added with importAddress or
        // importKeyword by page kind.
        for (const std::string& entry : importedEntries(import->lines()))
            addresses ? importAddress(page.model->list(), entry) : importKeyword(page.model->list(), entry);
    }
    // Saved whether the dialog was confirmed or not, with all else changed on the window so far.
    (void)saveRuleFiles(parts_.rules, parts_.boxes);
    page.model->refresh();
    updateCounts();
}

void TfrmOptionsMain::btUpClick(RulePage& page) {
    // The move function returns the rule's new row, and the selection follows it.
    const int row = moveRuleUp(page.model->list(), selectedRow(page));
    page.model->refresh();
    selectRow(page, row);
}

void TfrmOptionsMain::btDownClick(RulePage& page) {
    // Like moving up, the selection follows the row the move function returns.
    const int row = moveRuleDown(page.model->list(), selectedRow(page));
    page.model->refresh();
    selectRow(page, row);
}

// -- Blacklist and domains ------------------------------------------------------------------

void TfrmOptionsMain::btKnownEditClick() {
    // Switches the editor into edit mode, updates the widgets from its state and puts the cursor
    // in the memo.
    knownEditor_.edit();
    showKnownEditor();
    memoKnown->setFocus();
}

void TfrmOptionsMain::btKnownCancelClick() {
    // The editor restores its text, the memo is reloaded from it, and the spammer count is
    // recomputed.
    knownEditor_.cancel();
    memoKnown->setPlainText(knownEditor_.text);
    showKnownEditor();
    updateCounts();
}

void TfrmOptionsMain::btKnownSaveClick() {
    // The memo's text goes into the editor first, because save works on the editor's text.
    knownEditor_.text = memoKnown->toPlainText();
    // The scroll position is restored after setPlainText, which resets it, so the user stays at
    // the same place.
    const int topLine = memoKnown->verticalScrollBar()->value();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The callback refreshes the editor widgets and paints the notice at once, without waiting for
    // the event loop, while the wait cursor is up.
    const Status saved = knownEditor_.save([this] {
        showKnownEditor();
        pnlNotice->repaint();
    });
    memoKnown->setPlainText(knownEditor_.text);
    memoKnown->verticalScrollBar()->setValue(topLine);
    showKnownEditor();
    QApplication::restoreOverrideCursor();
    updateCounts();
    // The error is shown only after the cursor is restored and the counts are updated.
    if (!saved.ok())
        parts_.boxes.error(saved.error());
}

void TfrmOptionsMain::btClearClick() {
    // Asks the user to confirm first; answering no leaves the count as it is.
    if (!parts_.boxes.confirm("Really clear out unknown count?"))
        return;
    // The option is stored as the text "0", matching the read-only field beside it.
    parts_.rules.options.unknownDomains = "0";
    edUnknown->setText(QStringLiteral("0"));
}

} // namespace veltrane
