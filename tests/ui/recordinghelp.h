#pragma once

#include "ui/help.h"

#include <QUrl>
#include <vector>

namespace veltrane::test {

// Put in as the program's help opener while it lives: records every address the windows ask for,
// and answers as the test says (a failure shows the help error box).
class RecordingHelpOpener final : public HelpOpener {
public:
    RecordingHelpOpener() { setHelpOpener(this); }
    ~RecordingHelpOpener() override { setHelpOpener(nullptr); }
    RecordingHelpOpener(const RecordingHelpOpener&) = delete;
    RecordingHelpOpener& operator=(const RecordingHelpOpener&) = delete;

    bool open(const QUrl& url) override {
        opened.push_back(url);
        return succeed;
    }

    // The topic anchors opened so far ("topic-200"; "" for the contents).
    std::vector<QString> anchors() const {
        std::vector<QString> list;
        for (const QUrl& url : opened)
            list.push_back(url.fragment());
        return list;
    }

    std::vector<QUrl> opened;
    bool succeed = true;
};

} // namespace veltrane::test
