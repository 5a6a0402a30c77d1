/*
 * Shows the four box kinds as Qt standard boxes with one fixed title, each parented by windowInUse
 * so it opens over a visible modal window if there is one. Texts pass through shownText first.
 */
#include "ui/qtmessageboxes.h"

#include "ui/uitext.h"

#include <QApplication>
#include <QMessageBox>

namespace veltrane {

namespace {
const QString Title = QStringLiteral("Veltrane");
}

QWidget* windowInUse(QWidget* fallback) {
    QWidget* modal = QApplication::activeModalWidget();
    // A hidden modal widget would take the box out of sight with it, so only a visible one
    // replaces fallback.
    return modal && modal->isVisible() ? modal : fallback;
}

void QtMessageBoxes::error(const std::string& text) {
    QMessageBox::critical(windowInUse(parent_), Title, shownText(text));
}

void QtMessageBoxes::warning(const std::string& text) {
    QMessageBox::warning(windowInUse(parent_), Title, shownText(text));
}

void QtMessageBoxes::information(const std::string& text) {
    QMessageBox::information(windowInUse(parent_), Title, shownText(text));
}

bool QtMessageBoxes::confirm(const std::string& text) {
    // Yes is the default button; any other result, such as closing the box, counts as no.
    return QMessageBox::question(windowInUse(parent_), Title, shownText(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace veltrane
