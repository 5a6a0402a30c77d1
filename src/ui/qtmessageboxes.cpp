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
    return modal && modal->isVisible() ? modal : fallback;
}

namespace {
// A modal box with a title and a close box, and nothing to minimise or maximise.
QMessageBox::StandardButton ask(QMessageBox::Icon icon, QWidget* parent, const std::string& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preset) {
    QMessageBox box(icon, Title, shownText(text), buttons, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
    box.setDefaultButton(preset);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace

void QtMessageBoxes::error(const std::string& text) {
    ask(QMessageBox::Critical, windowInUse(parent_), text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtMessageBoxes::warning(const std::string& text) {
    ask(QMessageBox::Warning, windowInUse(parent_), text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtMessageBoxes::information(const std::string& text) {
    ask(QMessageBox::Information, windowInUse(parent_), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessageBoxes::confirm(const std::string& text) {
    return ask(QMessageBox::Question, windowInUse(parent_), text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace veltrane
