/*
 * Checks the main window FMain as the HarvixWindow fixture opens it. The tests cover the place and
 * properties of every control in twips, tab headers left clickable over the lists, double-click
 * copying, a start without a data file, the keyword history read at start and written at close, a
 * site section without addresses, and the real program ending on signals. Tests write the site
 * list and history into the fixture's directory, open the window, find controls by object name,
 * and read the log and the message boxes the fixture collected.
 */
#include "windowfixture.h"

#include "cautocomplete.h"
#include "fmain.h"
#include "mtwips.h"
#include "testfiles.h"
#include "testservers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QProcess>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using harvix::FMain;

namespace {

// Position and size are in twips and converted with TwipsToPixelsX/Y for the check; a null text
// means the text is not checked.
struct Place
{
    const char *name;
    const char *parent;
    int left, top, width, height;
    const char *text;
};

// Both lists are children of FMain itself, not pages of tabMain, and they overlap its page area;
// their size goes beyond tabMain's own.
const Place kPlaces[] = {
    {"frInfo", "FMain", 120, 0, 3975, 1095, nullptr},
    {"Label1", "frInfo", 120, 120, 1935, 255, "Keyword:"},
    {"cboKeyword", "frInfo", 120, 360, 3735, 315, nullptr},
    {"ckLeech", "frInfo", 120, 720, 1215, 255, "Leech only"},
    {"cmdSearch", "frInfo", 3000, 720, 855, 255, "search"},
    {"frSearch", "FMain", 4440, 0, 3975, 1095, nullptr},
    {"Label2", "frSearch", 120, 120, 1695, 255, "Status:"},
    {"pbrStatus", "frSearch", 120, 360, 3735, 255, nullptr},
    {"lblStatusFiles", "frSearch", 120, 720, 2895, 255, "0 files found"},
    {"cmdCancel", "frSearch", 2880, 720, 975, 255, "cancel"},
    {"Label3", "FMain", 120, 1200, 1215, 255, "Threads:"},
    {"sldThreads", "FMain", 840, 1200, 1095, 255, nullptr},
    {"lblStatusTime", "FMain", 4440, 1200, 3975, 255, "Time Elapsed:"},
    {"tabMain", "FMain", 120, 1440, 8175, 5055, nullptr},
    {"lstResults", "FMain", 120, 1560, 8295, 4575, nullptr},
    {"lstLog", "FMain", 120, 1560, 8295, 4545, nullptr},
};

// Only labels and buttons give text, which is why only those places carry one.
QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString();
}

TEST_F(HarvixWindow, OpensWithEveryControlInPlaceAndTheKeywordBoxFocused)
{
    writeSites({});
    FMain &w = open();
    // The window must be active before the check below, where the focused widget is compared with
    // the keyword box.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    EXPECT_EQ(w.windowTitle(), "harvix");
    EXPECT_FALSE(w.windowIcon().isNull());
    // Fixed size of 8550 x 6615 twips; a minimum equal to the maximum keeps it from being resized.
    EXPECT_EQ(w.size(), QSize(TwipsToPixelsX(8550), TwipsToPixelsY(6615)));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    for (const Place &p : kPlaces) {
        SCOPED_TRACE(p.name);
        const QWidget *widget = control<QWidget>(p.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), p.parent);
        EXPECT_EQ(widget->geometry(), QRect(TwipsToPixelsX(p.left), TwipsToPixelsY(p.top),
                                            TwipsToPixelsX(p.width), TwipsToPixelsY(p.height)));
        if (p.text != nullptr) {
            EXPECT_EQ(textOf(widget), p.text);
        }
    }

    auto *keyword = control<QComboBox>("cboKeyword");
    EXPECT_TRUE(keyword->isEditable());
    // The same setup that Box in the autocomplete tests copies: no completer and no insert policy
    // of the box's own.
    EXPECT_EQ(keyword->completer(), nullptr);
    EXPECT_EQ(keyword->insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(keyword->currentText(), "");
    EXPECT_EQ(QApplication::focusWidget(), keyword);
    EXPECT_EQ(w.AutoComplete()->LinkedComboBox(), keyword);
    EXPECT_TRUE(w.AutoComplete()->AutoAdd());

    EXPECT_FALSE(control<QCheckBox>("ckLeech")->isChecked());
    auto *threads = control<QSlider>("sldThreads");
    EXPECT_EQ(threads->minimum(), 1);
    EXPECT_EQ(threads->maximum(), 10);
    EXPECT_EQ(threads->value(), 5);

    auto *results = control<QTreeWidget>("lstResults");
    EXPECT_EQ(results->columnCount(), 1);
    EXPECT_EQ(results->headerItem()->text(0), "File");
    // Empty, the column is as wide as the list: no scroll bar for nothing. With results it
    // is five times the window's outer width (as far as it is known: no frame offscreen).
    EXPECT_EQ(results->columnWidth(0), results->viewport()->width());
    EXPECT_FALSE(results->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(results->isVisible());
    w.AddResults({QStringLiteral("ftp://example.org/a.mp3")});
    EXPECT_GE(results->columnWidth(0), 5 * w.width());
    EXPECT_LE(results->columnWidth(0), 5 * w.frameGeometry().width());
    // Emptied again so that the rest of the test sees the list as it was at the start.
    results->clear();
    // The slider's number shows beside it.
    auto *threadCount = control<QLabel>("lblThreads");
    EXPECT_EQ(threadCount->text(), "5");
    threads->setValue(8);
    EXPECT_EQ(threadCount->text(), "8");
    // Put back to 5 so that the window's state matches its start for the later checks.
    threads->setValue(5);
    EXPECT_EQ(results->toolTip(), "double-click item to copy to clipboard");

    auto *tabs = control<QTabWidget>("tabMain");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Results");
    EXPECT_EQ(tabs->tabBar()->tabData(0).toString(), "results");
    EXPECT_EQ(tabs->tabText(1), "Log");
    EXPECT_EQ(tabs->tabBar()->tabData(1).toString(), "log");

    // Keyboard order among the controls that take focus.
    const QStringList focusable{"cboKeyword", "ckLeech", "cmdSearch", "cmdCancel",
                                "tabMain",    "lstLog",  "lstResults", "sldThreads"};
    // Walks the focus chain from the keyword box until it comes back to it, noting each focusable
    // control at its first visit and skipping all other widgets, so the whole order is compared at
    // once.
    QStringList order;
    QWidget *next = keyword;
    do {
        if (focusable.contains(next->objectName()) && !order.contains(next->objectName()))
            order.append(next->objectName());
        next = next->nextInFocusChain();
    } while (next != keyword);
    EXPECT_EQ(order, focusable);

    expectIdle();
}

TEST_F(HarvixWindow, TabHeadersStayClickableWhileTheListsCoverThePageArea)
{
    writeSites({});
    FMain &w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *tabs = control<QTabWidget>("tabMain");
    auto *results = control<QTreeWidget>("lstResults");
    auto *logList = control<QListWidget>("lstLog");

    // The page area's center must fall inside the result list, which shows that the list lies
    // above the tab page.
    const QPoint page = results->geometry().center();
    EXPECT_TRUE(results->isAncestorOf(w.childAt(page))) << "the result list does not cover the page area";

    // Switching to 1, back to 0 and to 1 again checks the switch in both directions.
    for (int index : {1, 0, 1}) {
        const QRect header = tabs->tabBar()->tabRect(index);
        // Both the top edge, where the lists reach down, and the middle of the header.
        for (const QPoint point : {QPoint(header.center().x(), header.top() + 1), header.center()}) {
            // Mapped into window coordinates because childAt takes the window's coordinates.
            const QPoint inWindow = tabs->tabBar()->mapTo(&w, point);
            EXPECT_EQ(w.childAt(inWindow), tabs->tabBar()) << "header " << index << " is covered";
        }
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, header.center());
        EXPECT_EQ(tabs->currentIndex(), index);
        EXPECT_EQ(logList->isVisible(), index == 1);
        EXPECT_EQ(results->isVisible(), index == 0);
        // The cast gives both branches of the conditional the same type.
        QWidget *shown = index == 1 ? static_cast<QWidget *>(logList) : results;
        EXPECT_TRUE(shown->isAncestorOf(w.childAt(page)));
    }
}

TEST_F(HarvixWindow, DoubleClickCopiesTheSelectedResultOnly)
{
    writeSites({});
    FMain &w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *results = control<QTreeWidget>("lstResults");
    w.AddResult(QStringLiteral("ftp://one.example.org/pub/My Song.mp3"));
    w.AddResult(QStringLiteral("ftp://two.example.org/other.mp3"));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));

    // Five pixels above the viewport's bottom, below the two rows, and asserted empty before use.
    const QPoint empty(results->viewport()->width() / 2, results->viewport()->height() - 5);
    ASSERT_EQ(results->itemAt(empty), nullptr);
    // A double-click is a click followed by the double-click itself.
    const auto doubleClick = [&](QPoint point) {
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, point);
    };
    // With nothing selected the double-click on empty space must leave the clipboard as it was.
    results->clearSelection();
    doubleClick(empty);
    EXPECT_TRUE(results->selectedItems().isEmpty());
    EXPECT_EQ(clipboard->text(), "before") << "nothing was selected";

    // The item's row is as wide as its column, far wider than the list: click near its start.
    doubleClick(QPoint(20, results->visualItemRect(results->topLevelItem(1)).center().y()));
    EXPECT_EQ(clipboard->text(), "ftp://two.example.org/other.mp3");
}

TEST_F(HarvixWindow, WithoutADataFileTheMessageComesAndTheProgramEndsBeforeShowing)
{
    // Covers both a data file that is missing and one that is a directory; rmdir removes the
    // directory left by the first case and does nothing when there is none.
    for (const bool asDirectory : {false, true}) {
        SCOPED_TRACE(asDirectory ? "harvix.dat is a directory" : "harvix.dat is missing");
        messages.clear();
        QDir(dir.path()).rmdir(QStringLiteral("harvix.dat"));
        if (asDirectory)
            dir.mkdir(QStringLiteral("harvix.dat"));
        // A history written beforehand shows that it is neither read nor rewritten when the data
        // file is missing.
        const QString history = dir.write(QStringLiteral("harvix.ini"), "keep\r\nthese\r\n");

        window = std::make_unique<FMain>();
        // Load fails and shows one message, and the window is never shown.
        EXPECT_FALSE(window->Load());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Data file not found!");
        EXPECT_EQ(messages[0].title, "harvix");
        EXPECT_EQ(messages[0].icon, MessageIcon::None);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(control<QComboBox>("cboKeyword")->count(), 0) << "the history was read";

        // Even a close of the never shown window leaves the history alone.
        window->close();
        // Destroying the window is the last chance to write the history, so the bytes are read
        // only after it.
        window.reset();
        EXPECT_EQ(ReadBytes(history), "keep\r\nthese\r\n");
    }
}

struct HistoryCase
{
    const char *name;
    const char *file;              // harvix.ini before the start; nullptr: none
    QStringList loaded;            // the keyword box's list after the start
    const char *enter;             // a text confirmed with Enter; nullptr: none
    bool clearList;                // the list emptied before closing
    QByteArray written;            // harvix.ini after the close
};

// Blank lines and case variants are kept as loaded; "ONE" is not added beside "one"; with no file
// or an emptied list an empty file is written; a pasted line break becomes one blank; a line that
// is not UTF-8 is shown as the expected text but written back with its original bytes.
const HistoryCase kHistory[] = {
    {"KeptLinesBlankAndCaseVariants", "one\r\n\r\nOne\r\n", {"one", "", "One"}, "two", false,
     "one\r\n\r\nOne\r\ntwo\r\n"},
    {"AConfirmedCaseVariantIsNotAdded", "one\r\n", {"one"}, "ONE", false, "one\r\n"},
    {"NoFileGivesAnEmptyListAndAnEmptyFile", nullptr, {}, nullptr, false, ""},
    {"AnEmptiedListGivesAnEmptyFile", "one\r\ntwo\r\n", {"one", "two"}, nullptr, true, ""},
    {"APastedLineBreakStaysOneKeyword", "one\r\n", {"one"}, "pasted\r\nline", false, "one\r\npasted line\r\n"},
    {"LinesThatAreNotUtf8KeepTheirBytes", "caf\xE9\r\nb\xC3\xB6rk\r\n",
     {QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("b\xC3\xB6rk")}, "new", false,
     "caf\xE9\r\nb\xC3\xB6rk\r\nnew\r\n"},
};

TEST_F(HarvixWindow, HistoryIsReadAtStartAndWrittenOnClose)
{
    for (const HistoryCase &c : kHistory) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QStringLiteral("harvix.ini"));
        // Removes the file the previous case wrote, so the case without a file starts with none.
        QFile::remove(path);
        if (c.file != nullptr)
            dir.write(QStringLiteral("harvix.ini"), c.file);
        writeSites({}); // one empty address: a search that fails at once

        FMain &w = open();
        auto *keyword = control<QComboBox>("cboKeyword");
        QStringList loaded;
        for (int i = 0; i < keyword->count(); ++i)
            loaded.append(keyword->itemText(i));
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(keyword->currentText(), "");

        if (c.enter != nullptr) {
            keyword->setEditText(QLatin1String(c.enter));
            QTest::keyClick(keyword, Qt::Key_Return);
            // Enter starts a search; waiting until it ends keeps the close below from landing
            // during it.
            EXPECT_TRUE(WaitUntil([&] { return !w.Searching(); }));
        }
        if (c.clearList)
            keyword->clear();
        w.close();
        // The history is written by the close itself, so it is read here, before the window is
        // destroyed.
        EXPECT_EQ(ReadBytes(path), c.written);
        window.reset();
    }
}

} // namespace

namespace {
// A site list whose chosen section holds no address: the log and the status say so, and
// nothing is fetched.
TEST_F(HarvixWindow, ASectionWithoutAnAddressIsReportedNotSearched)
{
    // The checkbox picks the section: leech only with addresses only under [all] reports [leech];
    // otherwise [all] is reported, also when both sections are empty.
    const struct
    {
        QStringList all, leech;
        bool leechOnly;
        const char *section;
    } cases[] = {
        {{"http://127.0.0.1:9/?q=*"}, {}, true, "[leech]"},
        {{}, {"http://127.0.0.1:9/?q=*"}, false, "[all]"},
        {{}, {}, false, "[all]"},
    };
    for (const auto &c : cases) {
        writeSites(c.all, c.leech);
        FMain &w = open();
        control<QCheckBox>("ckLeech")->setChecked(c.leechOnly);
        auto *keyword = control<QComboBox>("cboKeyword");
        keyword->setEditText(QStringLiteral("Song"));
        QTest::keyClick(keyword, Qt::Key_Return);
        EXPECT_FALSE(w.Searching()) << c.section;
        // The log holds exactly one line, naming the section and the data file's path.
        EXPECT_EQ(log(), QStringList({QStringLiteral(">No address to search: the site list holds none under %1 (%2)")
                                          .arg(QLatin1String(c.section), dir.file(QStringLiteral("harvix.dat")))}));
        EXPECT_EQ(control<QLabel>("lblStatusTime")->text(), QStringLiteral("No address to search in the site list"));
        EXPECT_TRUE(control<QListWidget>("lstLog")->isVisible()) << "the log shows the reason";
        // The info frame is enabled again and no busy cursor is left: the window is back where it
        // was before the search.
        EXPECT_TRUE(control<QFrame>("frInfo")->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        w.close();
        window.reset();
    }
}
} // namespace

// SIGTERM, SIGINT and SIGHUP end the real program as a close of its window does: it
// exits normally and writes the keyword history anew.
TEST(Signals, EachEndsTheProgramAsACloseOfItsWindowDoes)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        TestDir dir;
        // The program is copied into the test directory and started there with its data and
        // history files beside it, one fresh copy for each signal.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VAMLOX_BIN_DIR "/harvix"), dir.file(QStringLiteral("harvix"))));
        dir.write(QStringLiteral("harvix.dat"), "[all]\r\nhttp://127.0.0.1:9/?q=*\r\n");
        const QString history = dir.write(QStringLiteral("harvix.ini"), "old\r\nkeywords\r\n");
        // The inode taken before the signal tells a file written anew apart from the old one.
        struct stat was = {};
        ASSERT_EQ(::stat(QFile::encodeName(history).constData(), &was), 0);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(dir.file(QStringLiteral("harvix")), {});
        ExpectEndsNormallyOnSignal(program, number);
        // A fatal failure inside the helper ends only the helper, so the test has to return here
        // itself.
        if (HasFatalFailure())
            return;
        // Written anew (a new file renamed over the old one), with the same keywords.
        struct stat now = {};
        ASSERT_EQ(::stat(QFile::encodeName(history).constData(), &now), 0);
        // A new inode shows a new file took the old one's name; equal bytes show it holds the same
        // keywords.
        EXPECT_NE(now.st_ino, was.st_ino) << strsignal(number) << " (the history was not written)";
        EXPECT_EQ(ReadBytes(history), "old\r\nkeywords\r\n") << strsignal(number);
    }
}
