/*
 * Tests the message list window and the model behind it. The window tests cover several
 * behaviours: heading clicks cycle each column through ascending, descending and server order;
 * commands after sorting act on the messages chosen; spare width goes to subject and sender, and
 * widths are restored on reopening; tooltips show cut text and the reason for a mark; and the
 * status panels stay apart at the smallest size. The model tests check that appended and changed
 * rows reach a sorting proxy in batches, that a shrunken entry list resets the views, and that
 * date sort keys follow the default locale. Each window test starts from a checked three-message
 * mailbox with the recorded message boxes cleared, so `boxes.shown` holds only what the test
 * itself caused.
 */
#include "message/datetext.h"
#include "message/headers.h"
#include "ui/messagelistmodel.h"
#include "uifixture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>

namespace veltrane::test {
namespace {

// The main window after a check of the three-message mailbox.
class MessageList : public MainWindowFixture {
protected:
    // Asserting three entries keeps the rows 0 to 2 that every test indexes valid.
    void SetUp() override {
        startMailbox();
        open();
        window->btList->click();
        ASSERT_EQ(window->model().entries().size(), 3u);
        boxes.shown.clear();
    }
    QTreeView* list() const { return window->ListView1; }
    // Returns a reference into the model's own entries, so a write changes the data without
    // telling the views; callers follow it with `listCleared` or `rowsChanged`.
    MessageEntry& entry(int row) { return window->model().entriesForTest()[static_cast<size_t>(row)]; }
    void clickHeading(int column) {
        QHeaderView* header = list()->header();
        // Clicks the middle of the section, away from its edges where a press would start a resize
        // instead of a sort.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // The subjects top to bottom, as the user sees them.
    std::vector<std::string> shownSubjects() const {
        std::vector<std::string> subjects;
        // Reads through the view's model rather than `window->model()`, so rows come in sorted,
        // on-screen order.
        const QAbstractItemModel* shown = list()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            subjects.push_back(shown->index(row, MessageListModel::Subject).data().toString().toStdString());
        return subjects;
    }
    void clickRow(int shownRow) {
        // Takes a shown row, not a server row, and clicks the centre of its sender cell.
        const QRect cell = list()->visualRect(list()->model()->index(shownRow, MessageListModel::Sender));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    // The tooltip the list shows with the pointer at `at` in its viewport; empty when none.
    QString tipAt(QPoint at) {
        QToolTip::hideText(); // goes after a short delay
        // Waiting until no tooltip is visible makes the visibility check below reflect only the
        // event sent next.
        EXPECT_TRUE(waitFor([] { return !QToolTip::isVisible(); }));
        // A ToolTip help event sent straight to the viewport, as a hover would produce, avoids
        // waiting for the hover delay.
        QHelpEvent help(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

TEST_F(MessageList, HeadingsSortSizeAsNumberAndDateAsDateAndAThirdClickGivesServerOrderBack) {
    struct Case {
        const char* name;
        MessageListModel::Column column;
        std::vector<std::string> values; // of messages 1, 2, 3
        std::vector<std::string> ascending;
    };
    // Numeric size order is 20, 900, 1000, which gives notes, lunch, win; compared as text, "1000"
    // < "20" < "900" would give lunch, notes, win instead. The dates sort 12/1/1998, 3/9/1999,
    // 1/15/2000, whereas as text "1/15/2000" would come first.
    const std::string lunch = "Lunch on Friday?", win = "You WIN a free cruise", notes = "Weekly notes";
    for (const Case& c : std::vector<Case>{
             {"size", MessageListModel::Size, {"900", "1000", "20"}, {notes, lunch, win}},
             {"date",
              MessageListModel::Date,
              {"3/9/1999 10:20:30 AM", "12/1/1998 8:00:00 AM", "1/15/2000"},
              {win, lunch, notes}},
             // Without regard to case: a lower-case subject is not put after every capital.
             {"subject", MessageListModel::Subject, {"lunch on Friday?", win, notes}, {"lunch on Friday?", notes, win}},
         }) {
        SCOPED_TRACE(c.name);
        // Rows 0, 1 and 2 are messages 1, 2 and 3, so `values` lines up with server order.
        for (int row = 0; row < 3; ++row) {
            // Binds to the field of the column under test so one assignment serves all three
            // cases.
            std::string& field = c.column == MessageListModel::Size   ? entry(row).size
                                 : c.column == MessageListModel::Date ? entry(row).date
                                                                      : entry(row).subject;
            field = c.values[static_cast<size_t>(row)];
        }
        window->listCleared(); // the strings changed under the list
        // Taken before any click; the third click must bring this order back, which also leaves
        // the list unsorted for the next case.
        const std::vector<std::string> serverOrder = shownSubjects();
        clickHeading(c.column);
        std::vector<std::string> expected = c.ascending;
        EXPECT_EQ(shownSubjects(), expected);
        clickHeading(c.column);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(shownSubjects(), expected);
        clickHeading(c.column);
        EXPECT_EQ(shownSubjects(), serverOrder);
    }
}

// Sorting changes what the user sees, never which message a command acts on.
TEST_F(MessageList, MarkAndDeleteAfterSortingActOnTheMessagesChosen) {
    release(Qt::Key_R);
    clickHeading(MessageListModel::Subject);
    // After the second click the lunch message is shown last, in row 2, although it is entry 0 in
    // server order.
    clickHeading(MessageListModel::Subject); // descending: the free cruise, notes, lunch
    ASSERT_EQ(shownSubjects().back(), "Lunch on Friday?");
    // Clicking shown row 2 selects the lunch message, so the mark must land on entry 0 and nowhere
    // else.
    clickRow(2);
    QTest::keyClick(list(), Qt::Key_M);
    EXPECT_EQ(entry(0).mark, Mark::Delete);
    EXPECT_EQ(entry(1).mark, Mark::None);
    EXPECT_EQ(entry(2).mark, Mark::None);

    // With asking on and a yes queued for the confirmation box, the delete goes through without
    // blocking the test.
    settings.ask = true;
    boxes.setNextAnswer(true);
    release(Qt::Key_D);
    // The server's mailbox for the user keeps the other two messages, and neither holds the lunch
    // subject.
    const auto left = dovecot.messages("alice");
    ASSERT_EQ(left.size(), 2u);
    for (const std::string& message : left)
        EXPECT_EQ(message.find("Lunch on Friday?"), std::string::npos);
}

TEST_F(MessageList, SubjectAndSenderShareTheSpareWidthAndTheWidthsAreRemembered) {
    const auto widths = [this] {
        std::vector<int> w;
        for (int i = 0; i < MessageListModel::ColumnCount; ++i)
            w.push_back(list()->columnWidth(i));
        return w;
    };
    const std::vector<int> before = widths();
    // 300 extra pixels go to subject and sender; each must gain more than 100, while size and date
    // stay fixed.
    window->resize(window->width() + 300, window->height());
    QCoreApplication::processEvents();
    const std::vector<int> wider = widths();
    EXPECT_GT(wider[MessageListModel::Subject], before[MessageListModel::Subject] + 100);
    EXPECT_GT(wider[MessageListModel::Sender], before[MessageListModel::Sender] + 100);
    EXPECT_EQ(wider[MessageListModel::Size], before[MessageListModel::Size]);
    EXPECT_EQ(wider[MessageListModel::Date], before[MessageListModel::Date]);
    // The four widths add up to exactly the viewport width, leaving neither a gap nor a horizontal
    // scroll.
    EXPECT_EQ(wider[0] + wider[1] + wider[2] + wider[3], list()->viewport()->width());

    // The user widens the size column; then closes the window and starts again.
    list()->header()->resizeSection(MessageListModel::Size, 95);
    // Recorded before closing, so the reopened window can be compared with the size the user left.
    const QSize size = window->size();
    window->close();
    progress.reset();
    window.reset();
    // A fresh window must restore both the window size and the 95-pixel size column, while the
    // untouched date column keeps its first width.
    open();
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(list()->columnWidth(MessageListModel::Size), 95);
    EXPECT_EQ(list()->columnWidth(MessageListModel::Date), before[MessageListModel::Date]);
}

TEST_F(MessageList, TooltipsShowCutTextsInFullAndWhatAMarkMeans) {
    // A 200-character subject cannot fit its cell, so the tooltip must show it in full together
    // with the sender.
    const std::string longSubject(200, 'x');
    entry(0).subject = longSubject;
    window->listCleared();
    const auto cellPoint = [this](int row, int column, bool onPicture) {
        const QRect cell = list()->visualRect(list()->model()->index(row, column));
        // On the picture means 6 pixels in from the cell's left edge; otherwise the point is 10
        // pixels in from the right edge, over the text.
        return onPicture ? QPoint(cell.left() + 6, cell.center().y()) : QPoint(cell.right() - 10, cell.center().y());
    };
    EXPECT_EQ(tipAt(cellPoint(0, MessageListModel::Subject, false)),
              QString::fromStdString("Subject: " + longSubject + "\nSender: friend@home.example"));
    // Row 2's sender fits, so no tooltip is shown.
    EXPECT_EQ(tipAt(cellPoint(2, MessageListModel::Sender, false)), ""); // nothing cut off

    // Rows 1 and 2 carry marks set by rules, so their tooltips name the mark and the rule that set
    // it.
    const QString deleted = tipAt(cellPoint(1, MessageListModel::Subject, true));
    EXPECT_TRUE(deleted.startsWith("Marked for deletion\n")) << deleted.toStdString();
    EXPECT_TRUE(deleted.contains("Subject Contains \"free\"")) << deleted.toStdString();
    const QString question = tipAt(cellPoint(2, MessageListModel::Subject, true));
    EXPECT_TRUE(question.startsWith("Questionable")) << question.toStdString();
    EXPECT_TRUE(question.contains("Subject Contains \"notes\"")) << question.toStdString();

    entry(0).mark = Mark::Delete; // by hand: no rule says so
    // Tells the views the marks changed, so the tooltip reads the new mark.
    window->rowsChanged();
    EXPECT_EQ(tipAt(cellPoint(0, MessageListModel::Subject, true)),
              "Marked for deletion\nNo rule matches: marked by hand");
    // Tooltips must never raise a message box.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MessageList, StatusTextsStaySideBySideAtTheSmallestSize) {
    // The window is shrunk to its minimum size, and the events are processed so the layout settles
    // before geometries are read.
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    const QRect help = window->statusPanel1->geometry(), status = window->statusPanel2->geometry();
    EXPECT_LT(help.right(), status.left());
    // The status panel is at least as wide as its whole text, so nothing is cut.
    EXPECT_GE(status.width(), window->statusPanel2->fontMetrics().horizontalAdvance(window->statusText()));
}

// A check appends rows and marks them one by one; the views hear of it in a few batches, and a
// sorted view keeps its order through them.
TEST(MessageListModel, ChangesReachTheViewsInBatchesAndOnlyWhereTheyHappened) {
    std::vector<MessageEntry> entries;
    // The model wraps `entries` by reference; it learns of rows only through `rowAppended`,
    // `rowChanged` and `rowsChanged`.
    MessageListModel list(entries);
    MessageListSorter sorted;
    sorted.setSourceModel(&list);
    // A dynamic sort makes the proxy re-sort as rows arrive, and the fatal tester checks every
    // signal it passes on.
    sorted.setDynamicSortFilter(true);
    sorted.sort(MessageListModel::Subject, Qt::DescendingOrder);
    QAbstractItemModelTester tester(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    const auto append = [&](int count) {
        for (int i = 0; i < count; ++i) {
            MessageEntry e;
            // i × 7919 mod 1000 equals i × 919 mod 1000, which is distinct for i below 1000; this
            // gives 500 different subjects out of order (1 gives 919, 2 gives 838).
            e.subject = "subject " + std::to_string((entries.size() * 7919) % 1000);
            entries.push_back(e);
            list.rowAppended(static_cast<int>(entries.size()) - 1);
        }
    };

    append(300);
    // Appends are only queued; the views see no rows until the batch is delivered.
    EXPECT_EQ(list.rowCount(), 0); // not yet told
    // Letting the event loop run delivers the queued batch.
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 300; }));
    ASSERT_EQ(inserted.size(), 1);
    // The rowsInserted arguments are the parent, the first row and the last row: one signal spans
    // rows 0 to 299.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 299);

    append(200);
    list.rowChanged(40);
    list.rowChanged(7);
    // Row 350 falls inside the insert still pending, so it adds nothing to the changed range.
    list.rowChanged(350); // a row the views have not been told of yet
    // `flush` delivers the pending batch at once: one insert for rows 300 to 499, then one
    // dataChanged spanning from the lowest changed row, 7, to the highest, 40.
    list.flush();
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 300);
    EXPECT_EQ(inserted[1][2].toInt(), 499);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 7);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 40);

    std::vector<std::string> expected;
    for (const MessageEntry& e : entries)
        expected.push_back(e.subject);
    // The proxy's descending order must equal a plain descending sort of the subjects.
    std::stable_sort(expected.begin(), expected.end(), std::greater<>());
    std::vector<std::string> shown;
    for (int row = 0; row < sorted.rowCount(); ++row)
        shown.push_back(sorted.index(row, MessageListModel::Subject).data().toString().toStdString());
    EXPECT_EQ(shown, expected);

    // `rowsChanged` covers every row, so the batch spans 0 to 499.
    list.rowsChanged();
    list.flush();
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[1][1].toModelIndex().row(), 499);

    // Rows gone without a word: the views start again rather than read what is no longer there.
    entries.resize(10);
    list.rowChanged(3);
    // The model finds it holds more rows than the 10 entries left, and answers with a reset rather
    // than a change signal.
    list.flush();
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(list.rowCount(), 10);
    EXPECT_EQ(sorted.rowCount(), 10);
}

// The list shows dates as the regional settings write them and sorts them as those settings read
// them back; what they cannot read is read as a header's date, and what nobody can read sorts first.
TEST(MessageListModel, DatesSortAsTheRegionalSettingsReadThem) {
    // A default-constructed QLocale copies the current default, which is restored once every
    // locale has run.
    const QLocale previous;
    // The times include midnight, half past midnight with seconds, just after noon and just before
    // midnight, so a written time that drops seconds or confuses AM with PM would fail.
    const std::vector<QDateTime> times = {
        QDateTime(QDate(2026, 11, 3), QTime(0, 0)),     QDateTime(QDate(2026, 11, 3), QTime(0, 30, 5)),
        QDateTime(QDate(2026, 11, 3), QTime(12, 0, 1)), QDateTime(QDate(1999, 3, 9), QTime(23, 59, 59)),
        QDateTime(QDate(2000, 1, 15), QTime(9, 5, 0)),  QDateTime(QDate(2026, 12, 31), QTime(11, 59, 59)),
    };
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
          QLocale(QLocale::Swedish, QLocale::Sweden), QLocale(QLocale::Japanese, QLocale::Japan),
          QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Korean, QLocale::SouthKorea),
          QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::French, QLocale::France), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        std::vector<MessageEntry> entries;
        for (const QDateTime& when : times) {
            MessageEntry e;
            e.date = dateTimeText(when).toStdString();
            entries.push_back(e);
        }
        // One date in mail-header form, one unreadable text and an empty one, placed after the six
        // written times.
        for (const char* text : {"Tue, 9 Mar 1999 10:20:30 +0100", "not a date", ""}) {
            MessageEntry e;
            e.date = text;
            entries.push_back(e);
        }
        MessageListModel list(entries);
        for (size_t row = 0; row < entries.size(); ++row) {
            SCOPED_TRACE(entries[row].date);
            // What the regional settings' own parser makes of the text.
            const QString text = QString::fromStdString(entries[row].date);
            // Reads with the short date plus the long time, and falls back to the date alone at
            // midnight.
            QDateTime expected = locale.toDateTime(text, shortDateFormat() + QLatin1Char(' ') + longTimeFormat());
            if (!expected.isValid())
                expected = QDateTime(locale.toDate(text, shortDateFormat()), QTime(0, 0));
            if (row < times.size()) {
                // Every written time must read back exactly, seconds included.
                EXPECT_EQ(expected, times[row]);
            }
            const QDateTime shown =
                list.data(list.index(static_cast<int>(row), MessageListModel::Date), MessageListModel::SortRole)
                    .toDateTime();
            // Rows the locale cannot read are checked by the lessThan calls below instead.
            if (expected.isValid()) {
                EXPECT_EQ(shown, expected);
            }
        }
        // With six times, the header row is 6, the garbage row 7 and the empty row 8.
        const int header = static_cast<int>(times.size()), garbage = header + 1;
        EXPECT_EQ(list.data(list.index(header, MessageListModel::Date), MessageListModel::SortRole).toDateTime(),
                  ParseMailDate("Tue, 9 Mar 1999 10:20:30 +0100").dateTime);
        // An unreadable date sorts before a readable one.
        EXPECT_TRUE(list.lessThan(garbage, header, MessageListModel::Date));
        EXPECT_FALSE(list.lessThan(header, garbage, MessageListModel::Date));
        // Two unreadable dates are equal, so neither sorts before the other.
        EXPECT_FALSE(list.lessThan(garbage, garbage + 1, MessageListModel::Date));
        EXPECT_TRUE(list.lessThan(3, 4, MessageListModel::Date)); // 1999 before 2000
        // Row 0, midnight, comes before row 1 at 00:30:05 on the same day.
        EXPECT_TRUE(list.lessThan(0, 1, MessageListModel::Date));
    }
    QLocale::setDefault(previous);
}

} // namespace
} // namespace veltrane::test
