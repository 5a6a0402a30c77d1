/*
 * Runs the non-modal window shown while mail is retrieved, with `MailAnimation`, an envelope that
 * a `QTimer` slides across the widget one frame per tick. `showFor` fills in the labels, restarts
 * the animation and hides the bar, then `setMessage` and `setBar` update the window as work goes
 * on, and hiding stops the timer. Closing the window or pressing Esc never hides it; both emit
 * `cancelClicked`, as the button does, leaving the hiding to whoever runs the operation.
 */
#include "ui/optRetrieve.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrane {

MailAnimation::MailAnimation(QWidget* parent) : QWidget(parent) {
    setFixedSize(120, 28);
    timer_.setInterval(FrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The frame wraps back to 0 after the last one, so the envelope jumps back to the left
        // edge.
        frame_ = (frame_ + 1) % Frames;
        update();
    });
}

void MailAnimation::start() {
    // Each start begins at frame 0, at the left edge.
    frame_ = 0;
    timer_.start();
    update();
}

void MailAnimation::stop() {
    timer_.stop();
}

void MailAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The envelope is 24 wide with 1 pixel free on each side. At width 120, travel is 94, so frame
    // 0 sits at x=1 and the last frame at x=95, ending at 119; the `- 1.0` makes the division
    // floating-point.
    const int travel = width() - 26;
    const QRectF envelope(1 + travel * frame_ / (Frames - 1.0), 5, 24, 17);
    p.setPen(QPen(QColor(0x34, 0x49, 0x5e), 1.4));
    p.setBrush(QColor(0xfd, 0xfd, 0xf6));
    p.drawRoundedRect(envelope, 2, 2);
    // The flap is a V from just inside the top corners down to 1 pixel below the centre.
    p.drawPolyline(QPolygonF(
        {envelope.topLeft() + QPointF(1, 1), envelope.center() + QPointF(0, 1), envelope.topRight() + QPointF(-1, 1)}));
}

TfrmRetrieving::TfrmRetrieving(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmRetrieving");
    setWindowTitle(QStringLiteral("Retrieving ..."));
    // Non-modal, so the main window stays usable while retrieval runs.
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    auto* lines = new QGridLayout;
    lines->addWidget(new QLabel(QStringLiteral("Server:")), 0, 0);
    lblServer = new QLabel;
    lines->addWidget(lblServer, 0, 1);
    lines->addWidget(new QLabel(QStringLiteral("Mailbox:")), 1, 0);
    lblMailbox = new QLabel;
    lines->addWidget(lblMailbox, 1, 1);
    lines->setColumnStretch(1, 1);
    layout->addLayout(lines);

    lblTitle = new QLabel;
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    layout->addWidget(lblTitle);
    lblMsg = new QLabel;
    layout->addWidget(lblMsg);
    progbar = new QProgressBar;
    progbar->setTextVisible(false);
    layout->addWidget(progbar);
    anMail = new MailAnimation;
    layout->addWidget(anMail, 0, Qt::AlignHCenter);
    btCancel = new QPushButton(QStringLiteral("Click to cancel"));
    btCancel->setAutoDefault(false);
    layout->addWidget(btCancel, 0, Qt::AlignHCenter);
    connect(btCancel, &QPushButton::clicked, this, &TfrmRetrieving::cancelClicked);

    setMinimumWidth(320);
}

void TfrmRetrieving::showFor(const QString& title, const QString& server, const QString& mailbox) {
    lblMsg->clear();
    lblServer->setText(server);
    lblMailbox->setText(mailbox);
    lblTitle->setText(title);
    anMail->start();
    // The bar stays hidden until `setBar` asks for it.
    progbar->hide();
    show();
    // `raise` brings the window forward when it is already shown.
    raise();
}

void TfrmRetrieving::setMessage(const QString& text) {
    lblMsg->setText(text);
}

void TfrmRetrieving::setBar(bool visible, int maximum, int position) {
    // The maximum and position change only when the bar is shown; hiding it keeps the old values.
    if (visible) {
        progbar->setMaximum(maximum);
        progbar->setValue(position);
    }
    progbar->setVisible(visible);
}

void TfrmRetrieving::hideEvent(QHideEvent* event) {
    // The timer stops with the window, so no frames tick while it is hidden.
    anMail->stop();
    QDialog::hideEvent(event);
}

void TfrmRetrieving::closeEvent(QCloseEvent* event) {
    // The window goes away with its operation; closing it asks for that.
    event->ignore();
    emit cancelClicked();
}

void TfrmRetrieving::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc cancels as the button does; hiding the window would leave the operation running unseen.
        event->accept();
        emit cancelClicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace veltrane
