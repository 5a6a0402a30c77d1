/*
 * Builds the modal import dialog: a heading, a text box that does not wrap and a note, over OK and
 * Cancel. prepare() resets the box and heading before each use, and lines() reads the box back as
 * one std::string per line. On OK, btOKClick() runs those lines through withoutRepeatedLines and
 * writes what it keeps back into the box before accepting, so lines() called after exec() returns
 * the reduced list. Cancel rejects and leaves the text as typed.
 */
#include "ui/import.h"

#include "rules/ruleedits.h"
#include "ui/help.h"
#include "ui/uitext.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veltrane {

TfrmImportSpam::TfrmImportSpam(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmImportSpam");
    setWindowTitle(QStringLiteral("Import new keywords"));
    installHelp(this, help::SpamSettings);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // With a fixed-size constraint the dialog always takes its layout's size hint, so a longer or
    // shorter heading from prepare() resizes the window.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    lblHeading = new HeadingLabel(QString::fromLatin1(KeywordsHeading));
    layout->addWidget(lblHeading);
    memo = new QPlainTextEdit;
    memo->setObjectName("memo");
    memo->setFixedSize(420, 220);
    // No wrapping, so one keyword stays one visible line however long it is.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves the focus on instead of putting a tab character into a keyword.
    memo->setTabChangesFocus(true);
    layout->addWidget(memo);
    lblNote = wrappedLabel(
        QStringLiteral(
            "A quick way to enter new SPAM subject keywords is to paste them into the box above or type them in.  They "
            "should be entered one per line.  This will allow you to quickly expand the number of keywords that "
            "Veltrane "
            "searches for."),
        420);
    layout->addWidget(lblNote);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Neither button is the default: Enter starts a new line in the text box.
    btOK = new QPushButton(QStringLiteral("OK"));
    btCancel = new QPushButton(QStringLiteral("Cancel"));
    for (QPushButton* b : {btOK, btCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &TfrmImportSpam::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    memo->setFocus();
}

void TfrmImportSpam::prepare(const QString& heading) {
    lblHeading->setText(heading);
    // Makes the fixed-size layout measure the new heading again.
    lblHeading->updateGeometry();
    memo->clear();
    memo->setFocus();
}

std::vector<std::string> TfrmImportSpam::lines() const {
    std::vector<std::string> out;
    const QString text = memo->toPlainText();
    // An empty box gives no lines at all; split would otherwise give one empty string.
    if (text.isEmpty())
        return out;
    // Splitting on '\n' and dropping a trailing '\r' reads pasted CRLF text too; blank lines stay
    // as empty strings, and a final newline adds one empty line.
    for (QString line : text.split(QChar('\n'))) {
        if (line.endsWith(QChar('\r')))
            line.chop(1);
        out.push_back(typedText(line));
    }
    return out;
}

void TfrmImportSpam::btOKClick() {
    const std::vector<std::string> typed = lines();
    // With an empty box the text is left as it is.
    if (!typed.empty()) {
        QStringList kept;
        for (const std::string& line : withoutRepeatedLines(typed))
            kept << shownText(line);
        // The kept lines replace the box's text, joined by '\n', so a later lines() returns them.
        memo->setPlainText(kept.join(QChar('\n')));
    }
    accept();
}

} // namespace veltrane
