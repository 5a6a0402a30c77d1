/*
 * Tests the veltrane Qt windows and helpers under the QApplication that the test main creates: who
 * owns message boxes, the mark and toolbar pictures, how raw bytes become shown text, the window
 * hints and sizes of the modal dialogs, the mailbox choice, the text window and the progress
 * window. A modal window blocks the test until it closes, so a zero-delay QTimer is queued before
 * each blocking call. The timer then fires inside that window's own event loop, finds it as the
 * active modal widget, checks it and closes it. If the timer is queued after the blocking call
 * instead, the test hangs.
 */
#include "base/clock.h"
#include "message/markstate.h"
#include "settings/recordingmessageboxes.h"
#include "ui/daterange.h"
#include "ui/import.h"
#include "ui/internt.h"
#include "ui/optRetrieve.h"
#include "ui/optsubj.h"
#include "ui/pictures.h"
#include "ui/qtmessageboxes.h"
#include "ui/uitext.h"
#include "ui/vheader.h"
#include "ui/which.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace veltrane {
namespace {

// A box opened while a modal window is up (the general settings window stays on top of the main
// window) belongs to that window, so it is never hidden behind it; otherwise to the main window.
TEST(MessageBoxParent, TheModalWindowOnTopElseTheMainWindow) {
    QWidget main;
    main.show();
    QtMessageBoxes boxes(&main);
    QWidget* parentSeen = nullptr;
    // The queued callback runs inside the box's modal loop, records the box's parent and answers
    // Yes, which lets the blocking box call return.
    auto answerTheBox = [&parentSeen] {
        QTimer::singleShot(0, [&parentSeen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            parentSeen = box->parentWidget();
            box->done(QMessageBox::Yes);
        });
    };
    // With no modal window up, the box opened by error() should belong to the main window.
    answerTheBox();
    boxes.error("alone");
    EXPECT_EQ(parentSeen, &main);

    QDialog onTop(&main, Qt::Dialog | Qt::WindowStaysOnTopHint);
    const std::vector<std::function<void()>> kinds{[&] { boxes.error("e"); }, [&] { boxes.warning("w"); },
                                                   [&] { boxes.information("i"); }, [&] { (void)boxes.confirm("c"); }};
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Reset each round, so a box that never opens shows as nullptr rather than the previous
        // round's parent.
        parentSeen = nullptr;
        // Runs inside onTop's exec loop: it queues the answer, opens the box while onTop is the
        // modal window, then accepts onTop so exec returns. The two timers nest, one inside each
        // loop.
        QTimer::singleShot(0, [&] {
            answerTheBox();
            kinds[i]();
            onTop.accept();
        });
        onTop.exec();
        EXPECT_EQ(parentSeen, &onTop) << i;
    }
}

TEST(MarkPictures, FifteenDrawnAtListSize) {
    const auto& icons = MarkIcons();
    // One icon for each Mark value below IconCount.
    ASSERT_EQ(icons.size(), static_cast<size_t>(Mark::IconCount));
    for (size_t i = 0; i < icons.size(); ++i) {
        const QImage image = icons[i].pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull()) << i;
        // Something is drawn: not every pixel is transparent.
        bool drawn = false;
        // The scan stops at the first pixel whose alpha is not zero.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << "B" << i;
    }
    // Each named picture must give a non-null pixmap at 32 pixels.
    for (const char* name : {"hammer", "anim1", "anim2", "down", "up", "stop", "bye", "door", "mark", "delete",
                             "remark", "reset", "launch", "options", "general", "spam", "stats", "about", "help"})
        EXPECT_FALSE(picture(name).pixmap(32, 32).isNull()) << name;
}

TEST(ShownText, Utf8AsItIsAnythingElseAsWindows1252) {
    // The literal is split because a hex escape is greedy: "\x9Fe" would parse as one escape, not
    // as 9F followed by 'e'.
    EXPECT_EQ(shownText("Gr\xC3\xBC\xC3\x9F"
                        "e"),
              QString::fromUtf8("Grüße"));
    // FC and DF are not valid UTF-8, so the whole string is read as Windows-1252: FC gives ü, DF
    // gives ß, 80 gives € and 96 gives an en dash.
    EXPECT_EQ(shownText("Gr\xFC\xDF"
                        "e \x80 \x96"),
              QString::fromUtf8("Grüße € –"));
    EXPECT_EQ(shownText(""), QString());
}

// Window managers offer neither minimise nor maximise for a dialog without those hints, and
// openbox, which keeps a minimise button on every window, offers maximise only for a window whose
// size may change: the modal dialogs ask for neither and keep their size.
TEST(ModalDialogs, NoMinimiseOrMaximiseAndAFixedSize) {
    test::RecordingMessageBoxes boxes;
    // A fixed clock gives the date range dialog a known day.
    const FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 0))};
    const std::vector<std::pair<const char*, std::function<QDialog*()>>> dialogs = {
        {"country picker", [] { return new TfrmInternet; }},
        {"mailbox choice", [] { return new TfrmWhichMailbox({"1) Mailbox a - Server s1"}, 0); }},
        {"text window", [] { return new TfrmViewHeader(TfrmViewHeader::Mode::Headers, "x"); }},
        {"subject rule", [&boxes] { return new TfrmOptionsSubject(boxes); }},
        {"import", [] { return new TfrmImportSpam; }},
        {"date range", [&clock] { return new TfrmSelectDateRange(clock); }},
    };
    for (const auto& [name, make] : dialogs) {
        // The unique_ptr deletes each dialog before the next one is made.
        std::unique_ptr<QDialog> dialog(make());
        dialog->show();
        // Lets show() take effect before the flags are read.
        QCoreApplication::processEvents();
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) << name;
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << name;
    }
}

TEST(MailboxChoice, OkAnswersTheChosenEntryCancelAnswersNothing) {
    const std::vector<std::string> entries{"1) Mailbox a - Server s1", "3) Mailbox c - Server s3"};
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TfrmWhichMailbox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // The second argument of choose() preselects entry 1. Picking entry 0 and pressing OK
        // returns 0, an index into entries and not the number written in the entry text.
        EXPECT_EQ(dialog->cbWhich->currentIndex(), 1);
        EXPECT_FALSE(dialog->cbWhich->isEditable());
        dialog->cbWhich->setCurrentIndex(0);
        dialog->accept();
    });
    EXPECT_EQ(TfrmWhichMailbox::choose(entries, 1), std::optional<int>(0));

    // Closing the window counts as cancelling, so nothing is returned.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(TfrmWhichMailbox::choose(entries, 0), std::nullopt);

    // Nothing preselected and nothing chosen: OK keeps the mailbox as it was.
    QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept(); });
    // With -1 preselected, OK returns -1 unchanged.
    EXPECT_EQ(TfrmWhichMailbox::choose(entries, -1), std::optional<int>(-1));
}

TEST(TextWindow, TitleByModeSameCaption) {
    using Mode = TfrmViewHeader::Mode;
    const std::pair<Mode, const char*> cases[] = {{Mode::Headers, "Contents of selected e-mail headers"},
                                                  {Mode::Reasons, "Reasons that e-mail is marked or not marked"},
                                                  {Mode::Body, "Contents of e-mail"}};
    for (const auto& [mode, title] : cases) {
        TfrmViewHeader window(mode, "line 1\nline 2");
        EXPECT_EQ(window.lblTitle->text(), title);
        EXPECT_EQ(window.windowTitle(), "View Selected Headers");
        EXPECT_EQ(window.Memo1->toPlainText(), "line 1\nline 2");
        EXPECT_EQ(window.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
}

TEST(ProgressWindow, EachShowingStartsAfresh) {
    // The message and bar are set before showFor so the test can check that showFor clears them.
    TfrmRetrieving progress;
    progress.setMessage("Message 3 of 9");
    progress.setBar(true, 9, 3);
    progress.showFor("Retrieving messages ... standby", "pop.example:110", "alice");
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.windowTitle(), "Retrieving ...");
    EXPECT_TRUE(progress.lblMsg->text().isEmpty());
    EXPECT_EQ(progress.lblServer->text(), "pop.example:110");
    EXPECT_EQ(progress.lblMailbox->text(), "alice");
    EXPECT_EQ(progress.lblTitle->text(), "Retrieving messages ... standby");
    // The bar stays hidden after showFor, even though it was turned on earlier; only a setBar call
    // after showing makes it visible.
    EXPECT_FALSE(progress.progbar->isVisible());
    EXPECT_TRUE(progress.anMail->running());
    progress.setBar(true, 9, 4);
    EXPECT_TRUE(progress.progbar->isVisible());
    EXPECT_EQ(progress.progbar->value(), 4);
    progress.hide();
    // Hiding the window stops the animation that showFor started.
    EXPECT_FALSE(progress.anMail->running());
}

// Esc, the button and the close box all cancel; none of them just hides the window.
TEST(ProgressWindow, EscCancelsLikeTheButton) {
    TfrmRetrieving progress;
    int cancels = 0;
    QObject::connect(&progress, &TfrmRetrieving::cancelClicked, [&cancels] { ++cancels; });
    progress.showFor("Retrieving messages ... standby", "pop.example:110", "alice");
    QTest::keyClick(&progress, Qt::Key_Escape);
    progress.btCancel->click();
    progress.close();
    // Each of the three actions emits cancelClicked once, and none of them hides the window.
    EXPECT_EQ(cancels, 3);
    EXPECT_TRUE(progress.isVisible());
}

} // namespace
} // namespace veltrane
