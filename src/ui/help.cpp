#include "ui/help.h"

#include "base/datafolder.h"
#include "base/messageboxes.h"
#include "ui/qtmessageboxes.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWhatsThis>
#include <QWidget>

namespace veltrane {

namespace {

const char* const ContextProperty = "veltraneHelpContext";

HelpOpener* installedOpener = nullptr;

// The nearest topic from a control up to its window; `fallback` where none is set.
int topicFor(const QWidget* control, int fallback) {
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        if (const int topic = helpContext(w); topic != 0)
            return topic;
        if (w->isWindow())
            break;
    }
    return fallback;
}

// Watches the controls of one window (through the application, since keys go to the focused
// control) for F1 and for the clicks of the title bar's help mode.
class HelpWatcher final : public QObject {
public:
    HelpWatcher(QWidget* window, int topic, MessageBoxes& boxes)
        : QObject(window), window_(window), topic_(topic), boxes_(&boxes) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !window_ || widget->window() != window_)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
                showHelpTopic(topicFor(widget, topic_), *boxes_); // keys go to the control with the focus
                return true;
            }
            return false;
        case QEvent::WhatsThis: // a control clicked in the title bar's help mode
            if (QWhatsThis::inWhatsThisMode())
                QWhatsThis::leaveWhatsThisMode();
            showHelpTopic(topicFor(widget, topic_), *boxes_);
            event->accept();
            return true;
        case QEvent::QueryWhatsThis: // every control of the window has help to show
            event->accept();
            return true;
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> window_;
    int topic_;
    MessageBoxes* boxes_;
};

} // namespace

QUrl helpTopicUrl(int topic) {
    QUrl url = QUrl::fromLocalFile(dataFile(QString::fromLatin1(HelpFileName)));
    if (topic != help::Contents)
        url.setFragment(QStringLiteral("topic-%1").arg(topic));
    return url;
}

bool DesktopHelpOpener::open(const QUrl& url) {
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile())
        return false;
    return QDesktopServices::openUrl(url);
}

HelpOpener& helpOpener() {
    static DesktopHelpOpener desktop;
    return installedOpener ? *installedOpener : desktop;
}

void setHelpOpener(HelpOpener* opener) {
    installedOpener = opener;
}

bool showHelpTopic(int topic, MessageBoxes& boxes) {
    if (helpOpener().open(helpTopicUrl(topic)))
        return true;
    std::string text = std::string("Unable to open help file - ") + HelpFileName + ".";
    // The file is there but nothing on the desktop shows web pages: say where it is.
    if (const QString file = dataFile(QString::fromLatin1(HelpFileName)); QFileInfo(file).isFile())
        text += " No web browser could show it: open " + file.toStdString() + " in a web browser to read the help.";
    boxes.error(text);
    return false;
}

void setHelpContext(QWidget* control, int topic) {
    control->setProperty(ContextProperty, topic);
}

int helpContext(const QWidget* control) {
    return control->property(ContextProperty).toInt();
}

void installHelp(QWidget* window, int topic, MessageBoxes& boxes) {
    window->setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    new HelpWatcher(window, topic, boxes);
}

void installHelp(QWidget* window, int topic) {
    static QtMessageBoxes overTheWindowInUse;
    installHelp(window, topic, overTheWindowInUse);
}

} // namespace veltrane
