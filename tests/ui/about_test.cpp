/*
 * Drives the About box with the fixture's recording message boxes, a recording sound player and an
 * opener lambda in place of a web browser, so each test checks what was shown, played and opened.
 * Points are put in storage with writePoints before a box opens and read back with readPoints
 * after it closes. bust() stands in for the timer by calling Timer1Timer itself after each click.
 * The last test opens the box from the main window and closes it from a zero-delay timer, which
 * runs inside the modal loop.
 */
#include "support/recordingsound.h"
#include "ui/About.h"
#include "ui/uifixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace veltrane::test {
namespace {

class AboutBox : public ::testing::Test {
protected:
    // Three sound files holding only a RIFF tag go into the data folder, so the box has a file to
    // hand the player for each sound name the tests expect.
    AboutBox() {
        for (const char* file : {"sp1.v", "sp2.v", "sp3.v"})
            data.write(file, "RIFF");
    }
    void storePoints(int points) { ASSERT_TRUE(writePoints(points).ok()); }
    // Returns -1 when the read fails, and no row expects -1, so a failed read also shows as a
    // wrong value.
    static int storedPoints() {
        int points = -1;
        EXPECT_TRUE(readPoints(points).ok());
        return points;
    }
    void open() {
        // The opener records each URL and reports success as browserWorks stands at the time of
        // the call, so a test can make the browser fail between clicks.
        box = std::make_unique<TfrmAbout>(boxes, sound, [this](const QUrl& url) {
            opened.push_back(url);
            return browserWorks;
        });
        box->show();
    }
    // A click on the target, then the half second until it comes back.
    void bust(int times) {
        for (int i = 0; i < times; ++i) {
            QTest::mouseClick(box->im1, Qt::LeftButton);
            // Calling the timer handler at once brings the target back, so every click in the loop
            // hits a fresh target and scores, with no real half second passing.
            box->Timer1Timer();
        }
    }
    std::vector<QString> soundsPlayed() const {
        std::vector<QString> names;
        for (const auto& p : sound.played)
            names.push_back(QFileInfo(p.file).fileName());
        return names;
    }

    TempConfigHome config;
    TempDataFolder data;
    RecordingMessageBoxes boxes;
    RecordingSoundPlayer sound;
    std::vector<QUrl> opened;
    bool browserWorks = true;
    std::unique_ptr<TfrmAbout> box;
};

TEST_F(AboutBox, ClosingStoresThePointsAndRewardsABusyShowing) {
    // As the numbers show, a click scores 10 with sound and 1 without, and the comment goes by the
    // points gained: 60 and 30 each bring their own comment and closing sound, 10 brings a
    // comment, and 9 brings none.
    const struct {
        const char* name;
        bool soundOn;
        int clicks;
        int points;
        std::vector<std::string> comment;
        std::vector<QString> closingSound;
    } rows[] = {
        {"six with sound", true, 6, 60, {"Wow! Take it easy partner! You might break your mouse!!"}, {"sp3.v"}},
        {"three with sound",
         true,
         3,
         30,
         {"Sigh! Now don't you feel better now that you got that off your chest?"},
         {"sp2.v"}},
        {"nine without", false, 9, 9, {}, {}},
        {"ten without", false, 10, 10, {"Sure feels good to let off some steam."}, {}},
    };
    for (const auto& row : rows) {
        // The rows share one fixture, so each row starts again from 100 stored points and empty
        // records.
        storePoints(100);
        sound.played.clear();
        boxes.shown.clear();
        open();
        EXPECT_EQ(box->edPoints->text(), "100");
        box->cbSound->setChecked(row.soundOn);
        bust(row.clicks);
        EXPECT_EQ(box->edPoints->text(), QString::number(100 + row.points)) << row.name;
        box->OKButton->click();
        EXPECT_EQ(storedPoints(), 100 + row.points) << row.name;
        std::vector<std::string> comments;
        for (const auto& s : boxes.shown)
            comments.push_back(s.text);
        EXPECT_EQ(comments, row.comment) << row.name;
        // With sound, each click plays sp1.v and the closing sound comes last: six clicks give six
        // sp1.v and then sp3.v.
        std::vector<QString> expected(row.soundOn ? static_cast<size_t>(row.clicks) : 0, "sp1.v");
        expected.insert(expected.end(), row.closingSound.begin(), row.closingSound.end());
        EXPECT_EQ(soundsPlayed(), expected) << row.name;
    }
}

TEST_F(AboutBox, BustedTargetScoresNothingAndDoubleClickStartsAgain) {
    storePoints(50);
    open();
    EXPECT_EQ(box->windowTitle(), "How to contact us");
    EXPECT_EQ(box->pages->currentWidget(), box->pageAbout);
    EXPECT_EQ(box->lblVersion->text(), "Version - 1.7");

    QTest::mouseClick(box->im1, Qt::LeftButton);
    EXPECT_TRUE(box->pnl1->isHidden());
    EXPECT_FALSE(box->pnl2->isHidden());
    // This hit, made while pnl2 shows, adds nothing, so 50 + 10 = 60 comes from the first click
    // alone.
    box->im1Click(); // while the busted picture shows
    EXPECT_EQ(box->edPoints->text(), "60");
    ASSERT_TRUE(waitFor([&] { return !box->pnl1->isHidden(); }, 3000)); // the timer brings the target back
    EXPECT_TRUE(box->pnl2->isHidden());

    // The double-click sets the points to 0 on screen; one more hit makes 10, which reject()
    // stores.
    QTest::mouseDClick(box->RzLabel2, Qt::LeftButton);
    EXPECT_EQ(box->edPoints->text(), "0");
    bust(1);
    box->reject(); // the close box and Esc close it the same way
    EXPECT_EQ(storedPoints(), 10);
    EXPECT_TRUE(boxes.shown.empty()); // 10 - 50 gained: no comment
}

TEST_F(AboutBox, WebPageOnlyAfterYes) {
    open();
    // The first question is not answered yes, so nothing is opened.
    box->btWebClick();
    EXPECT_TRUE(opened.empty());
    boxes.setNextAnswer(true);
    box->btWebClick();
    browserWorks = false;
    boxes.setNextAnswer(true);
    // The third yes reaches the opener, which records the URL but returns false, so the error box
    // follows the third question.
    box->btWebClick();
    EXPECT_EQ(opened, (std::vector<QUrl>(2, QUrl(TfrmAbout::WebAddress))));
    const std::string Ask = "confirm: Really launch to the Quorvell internet web page?";
    std::vector<std::string> texts;
    for (const auto& s : boxes.shown)
        texts.push_back(s.kind + ": " + s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         Ask, Ask, Ask,
                         "error: Unable to start web browser. Make sure you have it properly set-up on your system."}));
}

using MainWindowAbout = MainWindowFixture;

TEST_F(MainWindowAbout, AboutButtonShowsTheBoxModally) {
    open();
    bool shown = false;
    // btAboutClick blocks in the modal loop, so the check runs from a zero-delay timer inside that
    // loop; accept() ends the loop and lets the click return.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
        shown = about != nullptr;
        if (about)
            about->accept();
    });
    window->btAboutClick();
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace veltrane::test
