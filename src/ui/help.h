#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace veltrane {

class MessageBoxes;

// The help file in the data folder; every topic number of the program is an anchor in it.
inline constexpr const char* HelpFileName = "veltrane.html";

// Topic numbers of the windows; the controls carry their own numbers (setHelpContext).
namespace help {
inline constexpr int Contents = 0; // the main window: the help from its start
inline constexpr int SpamSettings = 100;
inline constexpr int GeneralSettings = 200;
} // namespace help

// The help file's address at a topic: "#topic-200" for 200, no anchor for Contents.
QUrl helpTopicUrl(int topic);

// Shows an address of the help to the user. The program shows it in the desktop's browser; tests
// put in an opener that records the address.
class HelpOpener {
public:
    virtual ~HelpOpener() = default;
    // False when the help could not be shown.
    virtual bool open(const QUrl& url) = 0;
};

// The browser of the desktop; a help file that is missing counts as a failure, since a browser
// would only show its own error page.
class DesktopHelpOpener final : public HelpOpener {
public:
    bool open(const QUrl& url) override;
};

// The opener every window uses: the desktop one unless another is put in (nullptr puts the desktop
// one back). The caller keeps the opener alive while it is in use.
HelpOpener& helpOpener();
void setHelpOpener(HelpOpener* opener);

// Opens the help at a topic through helpOpener(); if that fails, the error box
// "Unable to open help file - veltrane.html." and false.
bool showHelpTopic(int topic, MessageBoxes& boxes);

// The topic number of a control (its context); 0 leaves it to its window.
void setHelpContext(QWidget* control, int topic);
int helpContext(const QWidget* control);

// Gives a window its help: F1 opens the topic of the control that has the focus (or of the
// nearest parent that has one, else `topic`), and the title bar's help button (where the window
// manager draws one) lets the user click a control to read its topic. Failures show in `boxes`,
// which must outlive the window.
void installHelp(QWidget* window, int topic, MessageBoxes& boxes);
// The same for a window without boxes of its own: a failure is told over the window in use.
void installHelp(QWidget* window, int topic);

} // namespace veltrane
