/*
 * Drives the main search window end to end against a local HTTP server: each test writes site
 * lists into the fixture's program directory, opens the window, starts a search by keyboard or
 * button, then waits on widgets, the server's count of open requests and the log. Requests under
 * /hang keep a fetch open, which holds a search in progress so its status, the elapsed-time clock,
 * cancelling and closing can be observed. The checks cover the status labels, the progress range,
 * which frame is enabled, the wait cursor, the log's lines, how hostile link text is shown and
 * copied, and that closing mid-search stops the workers and ends the event loop.
 */
#include "windowfixture.h"

#include "cstopwatch.h"
#include "fmain.h"
#include "testservers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <iostream>

using harvix::FMain;

namespace {

// One FTP link among others, the address escaped.
const char kOnePage[] = R"(<a href="http://www.example.org/">web</a>
<a href="ftp://files.example.org/pub/My%20Song.mp3">song</a>)";

// The process's threads but those of Qt's own pools: the raster paint engine hands large
// fills to a pool of its own, whose idle threads ("Thread (pooled)") stay for 30 s
// whatever the program does, so counting them would make the count depend on time.
int processThreads()
{
    // Counts the entries of /proc/self/task, one per thread of the process; each holds a comm file
    // with the thread's name. A thread that ends between listing and opening fails the open and is
    // not counted.
    int threads = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        // comm ends in a newline, hence the trim before comparing with the pool threads' name.
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() != "Thread (pooled)")
            ++threads;
    }
    return threads;
}

// Adds to the window fixture a served directory holding one.html and an HTTP server over it, so
// every test here has one page with a single FTP link to find.
class HarvixSearch : public HarvixWindow
{
protected:
    void SetUp() override
    {
        HarvixWindow::SetUp();
        // FAIL() returns only from SetUp, but googletest then skips the test body, so no test runs
        // against a server that is not up.
        if (!server.ok())
            FAIL() << "the local HTTP server did not start";
        // Written after the server starts; the server serves the directory's files as they are
        // when requested.
        root.write(QStringLiteral("one.html"), kOnePage);
    }
    // Reads the "current" entry of the server's stats, which the tests take as the number of
    // requests still open; an absent key reads as 0 through toInt.
    int serverTransfers() const { return server.stats().value("current").toInt(); }

    // Declared before server on purpose: members are built in declaration order, so the directory
    // exists when the server is given its path.
    TestDir root;
    LocalHttpServer server{root.path()};
};

TEST_F(HarvixSearch, StatusDuringASearchAndTheIdleStateAfterIt)
{
    // The fake clock the window reads, in milliseconds as the checks below show: the search starts
    // at 50000, so 50999 shows "0 seconds" (whole seconds, rounded down) and 57000 shows "7
    // seconds".
    std::atomic<std::uint32_t> now{50000};
    desktop.clock = [&] { return now.load(); };
    // The "*" in each site address is replaced by the keyword, as the next test's log shows ("q=*"
    // becomes "q=Song"); the first site answers, the second is held open.
    writeSites({server.url("/one.html?q=*"), server.url("/hang?q=*")});
    FMain &w = open();
    auto *files = control<QLabel>("lblStatusFiles");
    auto *time = control<QLabel>("lblStatusTime");
    auto *progress = control<QProgressBar>("pbrStatus");
    // One worker, so the two sites go through the same thread, the one the log later names as
    // thread 0.
    control<QSlider>("sldThreads")->setValue(1);
    EXPECT_EQ(files->text(), "0 files found");
    EXPECT_EQ(time->text(), "Time Elapsed:");
    expectIdle();

    auto *keyword = control<QComboBox>("cboKeyword");
    QTest::keyClicks(keyword, QStringLiteral("Song"));
    QTest::keyClick(keyword, Qt::Key_Return);

    // The search starts within the key press itself, so Searching() is already true before any
    // further events run.
    ASSERT_TRUE(w.Searching()) << "Enter did not start the search";
    EXPECT_FALSE(control<QFrame>("frInfo")->isEnabled());
    EXPECT_EQ(control<QFrame>("frInfo")->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(control<QFrame>("frSearch")->isEnabled());
    EXPECT_NE(control<QFrame>("frSearch")->frameShape(), QFrame::NoFrame);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(progress->minimum(), 0);
    // The progress range is the number of sites listed, two here.
    EXPECT_EQ(progress->maximum(), 2);

    // The first page gave its result; the second hangs, so the search goes on.
    ASSERT_TRUE(WaitUntil([&] { return files->text() == "1 files found" && serverTransfers() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return progress->value() == 2; })) << progress->value();
    now = 50000 + 999;
    // Called directly so the label follows the new clock value at once: 999 ms reads as 0 seconds.
    w.UpdateStatus();
    EXPECT_EQ(time->text(), "Elapsed time: 0 seconds");
    // No page arrives now; the time still moves.
    now = 50000 + 7000;
    // No UpdateStatus call this time: the label must catch up on its own while no page arrives,
    // which shows the window refreshes the time without input from the workers.
    EXPECT_TRUE(WaitUntil([&] { return time->text() == "Elapsed time: 7 seconds"; }));

    // The log tab can be chosen during the search; the end selects the results again.
    control<QTabWidget>("tabMain")->setCurrentIndex(1);
    EXPECT_TRUE(control<QListWidget>("lstLog")->isVisible());
    EXPECT_FALSE(control<QTreeWidget>("lstResults")->isVisible());

    // Cancelling closes the hanging fetch; the wait below allows for the workers to finish
    // asynchronously.
    QTest::mouseClick(control<QPushButton>("cmdCancel"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.Searching(); })) << "the cancelled search did not end";
    expectIdle();
    EXPECT_EQ(files->text(), "1 files found");
    // The elapsed time stays at the value it had when the search ended.
    EXPECT_EQ(time->text(), "Elapsed time: 7 seconds");
    // The page's "%20" comes back as a space in the listed address.
    EXPECT_EQ(control<QTreeWidget>("lstResults")->topLevelItem(0)->text(0),
              "ftp://files.example.org/pub/My Song.mp3");
    // The log records that worker 0 was asked to close.
    EXPECT_TRUE(log().contains("Thread 0:Requesting close"));
}

TEST_F(HarvixSearch, TheLogOfALeechSearchWithOneWorker)
{
    // The hanging site is in the all list and one.html in the leech list; with the leech box
    // ticked only the leech list is searched, so the search ends by itself after one page.
    writeSites({server.url("/hang?q=*")}, {server.url("/one.html?q=*")});
    FMain &w = open();
    control<QSlider>("sldThreads")->setValue(1);
    control<QCheckBox>("ckLeech")->setChecked(true);
    control<QComboBox>("cboKeyword")->setEditText(QStringLiteral("Song"));
    QTest::mouseClick(control<QPushButton>("cmdSearch"), Qt::LeftButton);
    ASSERT_TRUE(w.Searching());
    ASSERT_TRUE(WaitUntil([&] { return !w.Searching(); }));

    // Exactly four lines: the search header, the one page loaded with the keyword put in place of
    // "*", the links added, and the worker closing.
    EXPECT_EQ(log(), QStringList({">BEGINNING SEARCH: Song",
                                  "Thread 0:Loading: " + server.url("/one.html?q=Song"),
                                  "Thread 0:Adding links", "Thread 0:CLOSED"}));
    const auto *list = control<QListWidget>("lstLog");
    // The last line is both current and selected, so the list follows the end of the log.
    EXPECT_EQ(list->currentRow(), list->count() - 1);
    EXPECT_TRUE(list->item(list->count() - 1)->isSelected());

    // Another search clears the log and the results first.
    w.WriteLog(QStringLiteral("Adding links"), 2);
    EXPECT_EQ(log().last(), "Thread 2:Adding links");
    QTest::mouseClick(control<QPushButton>("cmdSearch"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.Searching(); }));
    // Four lines and one result rather than eight and two: the second search emptied the log and
    // the results before filling them.
    EXPECT_EQ(log().size(), 4);
    EXPECT_EQ(control<QTreeWidget>("lstResults")->topLevelItemCount(), 1);
}

// A hostile page's control characters and direction overrides never reach the list or the
// clipboard: they are shown, and copied, percent-escaped.
TEST_F(HarvixSearch, ResultsAreShownAndCopiedWithControlAndBidiCharactersEscaped)
{
    // Three links: one with escaped line breaks, one with an escaped terminal control sequence and
    // NUL, and one holding raw non-ASCII bytes in its address.
    root.write(QStringLiteral("hostile.html"),
               "<a href=\"ftp://h.example/song.mp3%0Aecho INJECTED%0A\">a</a>"
               "<a href=\"ftp://h.example/%1B]0;title%07%00\">b</a>"
               "<a href=\"ftp://h.example/\xE2\x80\xAE" "3pm.exe\">c</a>");
    writeSites({server.url("/hostile.html")});
    FMain &w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>("cboKeyword")->setEditText(QStringLiteral("x"));
    QTest::mouseClick(control<QPushButton>("cmdSearch"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.Searching(); }));

    // Escapes already in the page stay escaped (unlike "%20" in the first test, which is shown as
    // a space), and the raw bytes of the third link are shown as percent escapes.
    const QStringList expected{"ftp://h.example/song.mp3%0Aecho INJECTED%0A", "ftp://h.example/%1B]0;title%07%00",
                               "ftp://h.example/%E2%80%AE3pm.exe"};
    auto *results = control<QTreeWidget>("lstResults");
    ASSERT_EQ(results->topLevelItemCount(), expected.size());
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (int i = 0; i < results->topLevelItemCount(); ++i) {
        EXPECT_EQ(results->topLevelItem(i)->text(0), expected[i]);
        // x = 20 lands in the first column; the y is the row's middle, so each click hits row i.
        const QPoint point(20, results->visualItemRect(results->topLevelItem(i)).center().y());
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, point);
        // A single click selects the row first; the double-click then copies its text, which must
        // equal the escaped text shown.
        QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, point);
        EXPECT_EQ(clipboard->text(), expected[i]);
    }
}

// The user closes the window while every fetch hangs: the transfers are cancelled, the
// history is written, the event loop ends, and nothing reaches the closed window later.
TEST_F(HarvixSearch, ClosingDuringAHangingSearchEndsTheProgram)
{
    writeSites({server.url("/hang?n=1"), server.url("/hang?n=2"), server.url("/hang?n=3")});
    // Counted before the window exists, so the last check compares against a process without the
    // engine's threads.
    const int threadsBefore = processThreads();
    FMain &w = open();
    control<QSlider>("sldThreads")->setValue(3);
    auto *keyword = control<QComboBox>("cboKeyword");
    keyword->setEditText(QStringLiteral("Song"));
    QTest::keyClick(keyword, Qt::Key_Return);
    auto *logList = control<QListWidget>("lstLog");
    // All three requests open at the server and four log lines written before closing, so the
    // close happens mid-fetch on every worker.
    ASSERT_TRUE(WaitUntil([&] { return serverTransfers() == 3 && logList->count() == 4; }));

    QElapsedTimer clock;
    int lines = -1;
    // Runs once exec() starts, so the close happens inside a running event loop as it does for a
    // user; lines records the log's length just after the close.
    QTimer::singleShot(0, [&] {
        clock.start();
        w.close();
        lines = logList->count();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If closing never quits the loop, exit(2) ends it after 20 s, so the test fails on the result
    // instead of hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(20000);
    const int result = QApplication::exec();
    const qint64 took = clock.elapsed();
    watchdog.stop();
    std::cout << "closing during a hanging search: event loop ended after " << took << " ms\n";

    // 0 means closing the window itself quit the event loop, before the watchdog's 2.
    ASSERT_EQ(result, 0) << "the event loop was not told to quit";
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.SearchEngine(), nullptr) << "the engine and its threads outlived the window";
    // Threads end asynchronously, hence the wait; the pooled paint threads are left out of the
    // count.
    EXPECT_TRUE(WaitUntil([&] { return processThreads() <= threadsBefore; }))
        << processThreads() << " threads, " << threadsBefore << " before the search";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The keyword history written on close: one keyword, CRLF-terminated.
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("harvix.ini"))), "Song\r\n");
    EXPECT_TRUE(WaitUntil([&] { return serverTransfers() == 0; }));
    // Nothing the workers had posted arrives after the close.
    QTest::qWait(700);
    EXPECT_EQ(logList->count(), lines);
}

} // namespace
