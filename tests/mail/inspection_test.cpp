/*
 * Tests the model's inspection commands on a checked mailbox: the headers of the selected rows,
 * the reasons a message is or is not marked, and viewing one message body. SetUp adds a fourth
 * message to the fixture's three. It is large, quoted-printable and iso-8859-1. SetUp then runs a
 * check so the rows exist and drops the boxes the check showed. Each test sets the view's
 * selection, calls one command, and reads back the texts, boxes, status and busy state that the
 * recording view kept. A last test calls the body decoder directly.
 */
#include "mail/mailfixture.h"
#include "mail/mimebody.h"

#include <QFile>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using Mode = MainWindowView::TextWindowMode;

class InspectionTest : public test::MailFixture {
protected:
    void SetUp() override {
        MailFixture::SetUp();
        // More than 50000 bytes of body take this message past the size at which viewing asks
        // first. The line that begins with a dot checks that the shown body has dot-stuffing
        // undone.
        dovecot.addMessage("alice", "From: big@x.example\r\nSubject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\n"
                                    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                        std::string("Sch=F6ne Gr=FC=DFe\r\n.leading dot\r\n") +
                                        std::string(50000, 'x') + "\r\n");
        ASSERT_TRUE(model.btListClick());
        // Clears the boxes left by the check, so each test counts only the boxes its own command
        // shows.
        view.boxes.shown.clear();
    }
};

TEST_F(InspectionTest, HeadersOfSelectedRowsInListOrder) {
    // Rows 0 and 2 are selected. The text must begin with row 0's block and also contain row 2's,
    // which shows the headers come in list order.
    view.selection = {0, 2};
    model.ViewHeader1Click();
    ASSERT_EQ(view.shownTexts.size(), 1u);
    EXPECT_EQ(view.shownTexts[0].first, Mode::Headers);
    const std::string stars(38, '*');
    // rfind(x, 0) == 0 is a starts-with test, because rfind from position 0 can match only at the
    // start. Each block is a summary line between two lines of 38 stars, followed by the raw
    // header lines.
    EXPECT_EQ(view.shownTexts[0].second.rfind(stars + "\nSubject : Lunch on Friday? Sender : friend@home.example\n" +
                                                  stars + "\nFrom: Friend <friend@home.example>\n",
                                              0),
              0u)
        << view.shownTexts[0].second;
    EXPECT_NE(view.shownTexts[0].second.find("Subject : Weekly notes Sender : news@list.example"), std::string::npos);
}

TEST_F(InspectionTest, NothingSelected) {
    model.ViewHeader1Click();
    model.Why1Click();
    // Both commands report the empty selection in a box of their own, so two boxes in all, and no
    // text window opens.
    ASSERT_EQ(view.boxes.shown.size(), 2u);
    EXPECT_EQ(view.boxes.shown[0].text.rfind("No messages were selected.  To select one message", 0), 0u);
    EXPECT_TRUE(view.shownTexts.empty());
}

TEST_F(InspectionTest, ReasonsWithTheUsersOwnMarks) {
    struct Case {
        int row;
        MarkState userMark;
        std::string text;
    };
    // Row 0 matches no rule, so a Delete mark set by the user adds a line saying the user marked
    // it. Row 1 matches the delete rule on "free", so clearing its mark adds an un-mark line after
    // the rule's reason.
    const std::vector<Case> cases = {
        {0, Mark::None,
         "Message from friend@home.example\nSubject of   Lunch on Friday?\n\n"
         "Message was neither on the exception list nor on the list of matching criteria\n"},
        {0, Mark::Delete,
         "Message from friend@home.example\nSubject of   Lunch on Friday?\n\n"
         "Message was neither on the exception list nor on the list of matching criteria\n"
         "** You marked this message **\n"},
        {1, Mark::None,
         "Message from prize@spam.example\nSubject of   You WIN a free cruise\n\n"
         "Delete   :  Subject Contains \"free\" \n** You un-marked this message **\n"},
    };
    for (const Case& c : cases) {
        // Writes the mark straight into the rows, as a manual mark by the user would leave it.
        model.entriesForTest()[static_cast<size_t>(c.row)].mark = c.userMark;
        view.selection = {c.row};
        view.shownTexts.clear();
        model.Why1Click();
        ASSERT_EQ(view.shownTexts.size(), 1u);
        EXPECT_EQ(view.shownTexts[0].first, Mode::Reasons);
        EXPECT_EQ(view.shownTexts[0].second, c.text);
        EXPECT_EQ(model.entries()[static_cast<size_t>(c.row)].mark, c.userMark); // kept
    }
    // The rule table cell still holds the count the check left, so explaining added no hit.
    EXPECT_EQ(rules.subject.cell(5, 1), "1"); // explaining counts no hits
}

TEST_F(InspectionTest, LargeBodyAsksFirstThenShowsDecodedText) {
    // Row 3 (the large one) comes first. One box says that only the first selected message is
    // shown, then a confirm box asks about its size. With No as the answer nothing is shown.
    view.selection = {3, 0};
    model.ViewMessages1Click(); // answered No
    ASSERT_EQ(view.boxes.shown.size(), 2u);
    EXPECT_EQ(view.boxes.shown[0].text, "You have selected more than one message to view.  Only one message can be "
                                        "viewed at one time.  The first one selected will be displayed.");
    EXPECT_EQ(view.boxes.shown[1].kind, "confirm");
    EXPECT_EQ(view.boxes.shown[1].text.rfind("The message you have selected to view is quite large - ", 0), 0u);
    EXPECT_TRUE(view.shownTexts.empty());

    // The next confirm answers Yes, so the body is fetched and shown.
    view.boxes.setNextAnswer(true);
    model.ViewMessages1Click();
    ASSERT_EQ(view.shownTexts.size(), 1u);
    EXPECT_EQ(view.shownTexts[0].first, Mode::Body);
    // The expected text has the quoted-printable escapes undone and the charset converted to
    // UTF-8, while the CRLF line ends stay as they were.
    EXPECT_EQ(view.shownTexts[0].second.rfind("Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                                              "e\r\n.leading dot",
                                              0),
              0u)
        << view.shownTexts[0].second.substr(0, 60);
    EXPECT_TRUE(QFile::exists(data.file("msg_3.eml"))); // row 4 is stored as msg_3.eml
    EXPECT_FALSE(view.busy);

    // CleanUpEMLFiles is called on the class, not on the model. It removes the stored .eml file
    // that viewing left in the data folder.
    MainModel::CleanUpEMLFiles();
    EXPECT_FALSE(QFile::exists(data.file("msg_3.eml")));
}

TEST_F(InspectionTest, AskingStartsAbove50000Bytes) {
    view.selection = {0};
    // 50000 shows the body at once and 50001 asks first, so the question starts strictly above
    // 50000. Only the size field of row 0 changes; its real body stays small.
    for (const auto& [size, asks] : std::vector<std::pair<std::string, bool>>{{"50000", false}, {"50001", true}}) {
        model.entriesForTest()[0].size = size;
        view.boxes.shown.clear();
        view.shownTexts.clear();
        model.ViewMessages1Click(); // a question is answered No
        // A question answered No leaves no text, so the two checks always move together.
        EXPECT_EQ(!view.boxes.shown.empty(), asks) << size;
        EXPECT_EQ(view.shownTexts.empty(), asks) << size;
    }
}

TEST_F(InspectionTest, SmallBodyNeedsNoQuestion) {
    view.selection = {0};
    model.ViewMessages1Click();
    EXPECT_TRUE(view.boxes.shown.empty());
    ASSERT_EQ(view.shownTexts.size(), 1u);
    // The body is shown as fetched, with its CRLF endings kept, and the status notes that the
    // message stays on the server.
    EXPECT_EQ(view.shownTexts[0].second, "Hello,\r\nbody text\r\n");
    EXPECT_EQ(view.status, "Body of message 1 shown - it stays on the server");
}

TEST_F(InspectionTest, BodyThatCannotBeFetchedSaysWhereAndLeavesTheWindowReady) {
    view.selection = {0};
    // Nothing listens on port 1 of the loopback address, so the first mailbox's connection is
    // refused.
    useAccounts({{"127.0.0.1:1", "alice", "secret"}, {"other.example", "bob", "pw"}}); // nobody listens there
    model.ViewMessages1Click();
    ASSERT_EQ(view.boxes.shown.size(), 1u);
    // The error text names the server, the mailbox index counted from 1, and the user.
    EXPECT_EQ(view.boxes.shown[0].text, "Connection refused by 127.0.0.1:1 (mailbox 1, alice)");
    EXPECT_TRUE(view.shownTexts.empty());
    // Busy and progress are both cleared after the failure, so the window takes the next command
    // at once.
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(view.progressShown);
}

TEST(MimeBody, PicksTheTextPartAndUndoesItsEncoding) {
    const std::string multipart = "From: a@b\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: multipart/mixed; boundary=XX\r\n\r\n"
                                  "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8gV29ybGQ=\r\n"
                                  "--XX\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment\r\n\r\n"
                                  "PDFDATA\r\n--XX--\r\n.\r\n";
    // Only the text/plain part comes back, with its base64 transfer encoding undone. The
    // attachment part is left out.
    EXPECT_EQ(messageBodyTextOf(multipart), "Hello World");
    // Empty input and bytes that are not a message both give an empty string rather than an error.
    EXPECT_EQ(messageBodyTextOf(""), "");
    EXPECT_EQ(messageBodyTextOf("\x01\x02 not a message"), "");
}

} // namespace
} // namespace veltrane
