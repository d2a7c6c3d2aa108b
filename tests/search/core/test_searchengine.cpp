/*
 * Drives CSearchEngine against a local HTTP server, and in one case a local FTP server, and checks
 * everything it emits. Each SearchTest writes its pages into a TestDir that LocalHttpServer
 * serves. useSites then loads a site list, and search() starts the engine and runs the event loop
 * until the Recorder counts one more searchFinished. The Recorder keeps logMessage, resultsFound,
 * progressChanged and searchFinished in arrival order, so tests can compare whole logs, per-worker
 * logs, result lists and batch sizes. Two plain TESTs check the static helpers FormatLogLine and
 * BuildQueue without any server.
 */
#include "csearchengine.h"
#include "testfiles.h"
#include "testservers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

using harvix::CSearchEngine;

namespace {

// The worker log line that the cancel test expects right after "Requesting close", for each
// transfer that was hanging when CancelSearch was called.
const QString kAborted = QStringLiteral("Operation was aborted by an application callback");

// Everything an engine emits, in the order it arrived.
class Recorder
{
public:
    // Connections use the private mContext as their context object, since Recorder is no QObject;
    // they are cut when the Recorder is destroyed, so a late signal never reaches a dead Recorder.
    explicit Recorder(CSearchEngine &engine)
    {
        // log keeps the formatted line, while byWorker keys the raw message by index, so the
        // search's own lines land under key -1 and each worker's under its number.
        QObject::connect(&engine, &CSearchEngine::logMessage, &mContext, [this](const QString &message, int index) {
            log.append(CSearchEngine::FormatLogLine(message, index));
            byWorker[index].append(message);
        });
        // results is the concatenation of all batches in arrival order; batchSizes keeps each
        // batch's size so the capping test can check it against kResultBatch.
        QObject::connect(&engine, &CSearchEngine::resultsFound, &mContext, [this](const QStringList &batch) {
            results.append(batch);
            batchSizes.append(batch.size());
        });
        QObject::connect(&engine, &CSearchEngine::progressChanged, &mContext,
                         [this](int taken, int total) { progress = {taken, total}; });
        QObject::connect(&engine, &CSearchEngine::searchFinished, &mContext, [this] { ++finished; });
    }
    // Counts log lines, result entries (not batches) and finish signals; tests compare it before
    // and after a wait to show that nothing arrived.
    int signalCount() const { return static_cast<int>(log.size() + results.size()) + finished; }

    QStringList log;
    std::map<int, QStringList> byWorker;
    QStringList results;
    QList<qsizetype> batchSizes;
    // Stays {-1, -1} until the first progressChanged, and after that holds only the last pair
    // reported.
    std::pair<int, int> progress{-1, -1};
    int finished = 0;

private:
    QObject mContext;
};

// Of these seven anchors, the expected results keep three: the two ftp links with %20 turned into
// a blank (the upper-case FTP tag and scheme included) and the shared one. The http, relative and
// leading-blank hrefs are not listed.
const char kSearch1[] = R"(<html><body>
<a href="ftp://one.example.org/pub/My%20Song.mp3">My Song</a>
<A HREF="FTP://TWO.EXAMPLE.ORG/Loud%20Song.MP3"><b>Loud</b></A>
<a href="http://www.example.org/">web</a>
<a href="/relative/path.html">relative</a>
<a href="files/other.mp3">relative too</a>
<a href=" ftp://blank.example.org/">blank first</a>
<a href="ftp://shared.example.org/same.mp3">same</a>
</body></html>)";
// The shared address of kSearch1 is listed again, because kSearchResults holds it twice, so
// results are not de-duplicated across pages. %41%42 become AB while %2541 gives %41, so decoding
// happens only once. The ftps link is not listed.
const char kSearch2[] = R"(<a href="ftp://shared.example.org/same.mp3">same again</a>
<a href="ftp://three.example.org/%41%42%2541">escapes</a>
<a href="ftps://secure.example.org/x">not ftp</a>)";
// Has no ftp link at all: the page is loaded and logs "Adding links" but adds no results.
const char kWebOnly[] = R"(<a href="http://a.example.org/">a</a><a href="https://b.example.org/">b</a>)";

// The results of search1.html followed by search2.html, in page order; searches that fetch only
// search1 compare against the first three.
const QStringList kSearchResults{
    "ftp://one.example.org/pub/My Song.mp3", "FTP://TWO.EXAMPLE.ORG/Loud Song.MP3",
    "ftp://shared.example.org/same.mp3",     "ftp://shared.example.org/same.mp3",
    "ftp://three.example.org/AB%41",
};

// A figure of /proc/self/status in KiB: VmHWM (the peak resident memory so far) or VmRSS.
qint64 memoryKiB(const char *field = "VmHWM:")
{
    // Returns -1 when the file cannot be opened or the field is missing; the figure is only
    // printed and never asserted.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Takes the first word after the field name: a line "VmHWM:   123456 kB" gives 123456.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

class SearchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // server.
        if (!server.ok())
            FAIL() << "the local HTTP server did not start";
        root.write(QStringLiteral("search1.html"), kSearch1);
        root.write(QStringLiteral("search2.html"), kSearch2);
        root.write(QStringLiteral("webonly.html"), kWebOnly);
        root.write(QStringLiteral("one.html"), "<a href=\"ftp://x/1\">1</a>");
    }

    void useSites(const QStringList &all, const QStringList &leech = {})
    {
        // Builds the site list as text, with the [all] header and its entries followed by [leech]
        // and its own. StartSearch's leechOnly flag then picks the section, as
        // AnEmptySectionGivesOneEmptyAddress shows.
        engine.SiteList().ParseSiteList(QStringList{"[all]"} + all + QStringList{"[leech]"} + leech);
    }

    // Starts a search and waits for its end, with a generous deadline.
    void search(const QString &keyword, int workers, bool leechOnly = false, int deadlineMs = 30000)
    {
        // Taking the count before the start lets one fixture run several searches, and waiting on
        // searchFinished rather than polling IsRunning waits for the signal itself.
        const int before = rec.finished;
        ASSERT_TRUE(engine.StartSearch(keyword, leechOnly, workers));
        ASSERT_TRUE(WaitUntil([&] { return rec.finished > before; }, deadlineMs)) << "the search did not end";
        EXPECT_FALSE(engine.IsRunning());
    }

    // Order matters: root exists before the server that serves its path, and rec connects to an
    // engine that is already built. Destruction runs the other way, so the engine goes before the
    // server and the directory.
    TestDir root;
    LocalHttpServer server{root.path()};
    CSearchEngine engine;
    Recorder rec{engine};
};

} // namespace

TEST(SearchEngine, FormatsLogLines)
{
    // A negative index marks a line of the search as a whole and gets ">"; any other index becomes
    // "Thread N:", unpadded even with two digits.
    EXPECT_EQ(CSearchEngine::FormatLogLine(QStringLiteral("BEGINNING SEARCH: x"), -1), ">BEGINNING SEARCH: x");
    EXPECT_EQ(CSearchEngine::FormatLogLine(QStringLiteral("Adding links"), 2), "Thread 2:Adding links");
    EXPECT_EQ(CSearchEngine::FormatLogLine(QStringLiteral("CLOSED"), 10), "Thread 10:CLOSED");
}

TEST(SearchEngine, PutsTheKeywordIntoEveryStarAsTyped)
{
    // The keyword replaces every star exactly as typed, with no URL encoding and a star inside it
    // left alone. An empty keyword just removes the stars, and templates without a star, empty
    // ones included, pass through, so the queue holds one entry per template.
    const QStringList templates{"http://a/?q=*", "http://b/*/*.html", "http://c/fixed", ""};
    EXPECT_EQ(CSearchEngine::BuildQueue(templates, QStringLiteral("Two Words*")),
              (QStringList{"http://a/?q=Two Words*", "http://b/Two Words*/Two Words*.html", "http://c/fixed", ""}));
    EXPECT_EQ(CSearchEngine::BuildQueue(templates, QString()),
              (QStringList{"http://a/?q=", "http://b//.html", "http://c/fixed", ""}));
}

TEST_F(SearchTest, OneAddressAndOneWorkerLogFourLines)
{
    // The shortest run: the search line, Loading and Adding links for the one address, then CLOSED
    // once the worker finds the queue empty; progress reaches (1, 1) and the queue is drained.
    useSites({server.url("/one.html?q=*")});
    search(QStringLiteral("Abba"), 1);
    EXPECT_EQ(rec.log, (QStringList{">BEGINNING SEARCH: Abba",
                                    "Thread 0:Loading: " + server.url("/one.html?q=Abba"),
                                    "Thread 0:Adding links", "Thread 0:CLOSED"}));
    EXPECT_EQ(rec.results, QStringList{"ftp://x/1"});
    EXPECT_EQ(rec.progress, std::make_pair(1, 1));
    EXPECT_EQ(engine.QueueLength(), 0);
}

TEST_F(SearchTest, ListsTheFtpLinksOfEveryPage)
{
    useSites({server.url("/search1.html?q=*"), server.url("/search2.html?q=*&page=2"), server.url("/webonly.html")});
    // One worker loads the pages in site-list order. The keyword is logged with its blank but
    // requested as q=two+words, so encoding happens at fetch time and not in BuildQueue.
    search(QStringLiteral("two words"), 1);
    EXPECT_EQ(rec.log, (QStringList{">BEGINNING SEARCH: two words",
                                    "Thread 0:Loading: " + server.url("/search1.html?q=two words"),
                                    "Thread 0:Adding links",
                                    "Thread 0:Loading: " + server.url("/search2.html?q=two words&page=2"),
                                    "Thread 0:Adding links",
                                    "Thread 0:Loading: " + server.url("/webonly.html"),
                                    "Thread 0:Adding links", "Thread 0:CLOSED"}));
    EXPECT_EQ(rec.results, kSearchResults);
    EXPECT_EQ(server.requests(), (QStringList{"/search1.html?q=two+words", "/search2.html?q=two+words&page=2",
                                              "/webonly.html"}));
    EXPECT_EQ(rec.progress, std::make_pair(3, 3));
}

TEST_F(SearchTest, AFailedFetchIsLoggedAndTheSearchGoesOn)
{
    // The redirect to a file URL is refused and /big is cut off, each with a one-line error
    // instead of "Adding links". The worker then moves on, and only the last page adds results.
    useSites({server.url("/redirect?to=file:///etc/passwd"), server.url("/big"), "", server.url("/search1.html")});
    search(QStringLiteral("k"), 1);
    EXPECT_EQ(rec.log, (QStringList{">BEGINNING SEARCH: k",
                                    "Thread 0:Loading: " + server.url("/redirect?to=file:///etc/passwd"),
                                    "Thread 0:Protocol \"file\" not supported or disabled in libcurl",
                                    "Thread 0:Loading: " + server.url("/big"),
                                    "Thread 0:Maximum file size exceeded",
                                    "Thread 0:Loading: " + server.url("/search1.html"),
                                    "Thread 0:Adding links", "Thread 0:CLOSED"}))
        << "the empty line of the site list is no entry";
    EXPECT_EQ(rec.results, kSearchResults.mid(0, 3));
}

// A page that comes with an HTTP error status is logged with its code, then scanned as any
// other: such pages may still hold links.
TEST_F(SearchTest, AnHttpErrorStatusIsLoggedBeforeThePageIsScanned)
{
    // The 404 page still gives its link. Both pages give the same link, and both copies are
    // listed.
    useSites({server.url("/status?code=404&q=*"), server.url("/status?code=200&q=*")});
    search(QStringLiteral("k"), 1);
    EXPECT_EQ(rec.log, (QStringList{">BEGINNING SEARCH: k",
                                    "Thread 0:Loading: " + server.url("/status?code=404&q=k"),
                                    "Thread 0:HTTP 404 Not Found",
                                    "Thread 0:Adding links",
                                    "Thread 0:Loading: " + server.url("/status?code=200&q=k"),
                                    "Thread 0:Adding links", "Thread 0:CLOSED"}));
    EXPECT_EQ(rec.results, (QStringList{"ftp://h.example/x.mp3", "ftp://h.example/x.mp3"}));
}

TEST_F(SearchTest, AnEmptySectionGivesOneEmptyAddress)
{
    useSites({server.url("/one.html")});
    // With leechOnly and an empty [leech] section, the queue holds one empty address.
    // ProgressMaximum is 1, the worker logs "Loading: " with nothing after it and then an error,
    // and the server sees no request.
    search(QStringLiteral("k"), 1, /*leechOnly=*/true);
    EXPECT_EQ(engine.ProgressMaximum(), 1);
    EXPECT_EQ(rec.log, (QStringList{">BEGINNING SEARCH: k", "Thread 0:Loading: ",
                                    "Thread 0:URL using bad/illegal format or missing URL", "Thread 0:CLOSED"}));
    EXPECT_TRUE(rec.results.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SearchTest, ExtraWorkersCloseAtTheirFirstTick)
{
    useSites({server.url("/search1.html"), server.url("/search2.html")});
    search(QStringLiteral("k"), 5);
    // Two addresses and five workers: exactly two workers load one page each and the other three
    // log only CLOSED. Any other pattern counts toward neither tally, so one of the two checks
    // fails.
    int fetching = 0;
    int idle = 0;
    for (int worker = 0; worker < 5; ++worker) {
        const QStringList &lines = rec.byWorker[worker];
        if (lines == QStringList{"CLOSED"})
            ++idle;
        else if (lines.size() == 3 && lines[0].startsWith("Loading: ") && lines[1] == "Adding links"
                 && lines[2] == "CLOSED")
            ++fetching;
    }
    EXPECT_EQ(fetching, 2);
    EXPECT_EQ(idle, 3);
    EXPECT_EQ(rec.results.size(), kSearchResults.size());
}

TEST_F(SearchTest, NeverFetchesAnAddressTwiceNorMoreThanNAtOnce)
{
    root.write(QStringLiteral("slow.html"), "<a href=\"ftp://slow/x\">x</a>");
    QStringList sites;
    QStringList expectedRequests;
    // Twelve addresses that differ only in id and carry delay=300, so three workers are busy at
    // the same time and a duplicate take from the shared queue or a fourth parallel fetch would
    // show.
    for (int i = 0; i < 12; ++i) {
        sites.append(server.url(QStringLiteral("/slow.html?delay=300&id=%1").arg(i)));
        expectedRequests.append(QStringLiteral("/slow.html?delay=300&id=%1").arg(i));
    }
    useSites(sites);
    search(QStringLiteral("k"), 3);

    QStringList requests = server.requests();
    // Both lists are sorted because three workers finish in no fixed order; equality then means
    // each address was requested exactly once.
    requests.sort();
    expectedRequests.sort();
    EXPECT_EQ(requests, expectedRequests);
    EXPECT_LE(server.stats().value("max_concurrent").toInt(), 3);
    EXPECT_EQ(rec.results.size(), 12);
    // Keys are -1 for the search's lines and 0 to 2 for the workers. Each worker log is
    // Loading/Adding links pairs ended by CLOSED, so no fetch failed.
    for (const auto &[worker, lines] : rec.byWorker) {
        ASSERT_TRUE(worker >= -1 && worker < 3);
        if (worker < 0)
            continue;
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), "CLOSED");
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            EXPECT_TRUE(lines[i].startsWith("Loading: ")) << qPrintable(lines[i]);
            EXPECT_EQ(lines[i + 1], "Adding links");
        }
    }
}

TEST_F(SearchTest, CancelEndsTenHangingTransfersAndKeepsTheResults)
{
    // one.html comes first, then fifteen /hang addresses. The test waits for ten open requests and
    // the one result, so the worker that loaded one.html then took a hanging address.
    QStringList sites{server.url("/one.html")};
    for (int i = 0; i < 15; ++i)
        sites.append(server.url(QStringLiteral("/hang?id=%1").arg(i)));
    useSites(sites);
    ASSERT_TRUE(engine.StartSearch(QStringLiteral("k"), false, 10));
    ASSERT_TRUE(WaitUntil([&] { return server.stats().value("current").toInt() == 10; }))
        << "ten workers never hung at once";
    ASSERT_TRUE(WaitUntil([&] { return rec.results.size() == 1; }));

    QElapsedTimer clock;
    clock.start();
    // The time from CancelSearch to searchFinished is only printed, and nothing asserts on it.
    engine.CancelSearch();
    ASSERT_TRUE(WaitUntil([&] { return rec.finished == 1; })) << "the cancelled search did not end";
    std::cout << "cancel of 10 hanging transfers: search ended after " << clock.elapsed() << " ms\n";

    EXPECT_EQ(engine.QueueLength(), 0);
    EXPECT_EQ(rec.results, QStringList{"ftp://x/1"});
    int cancelled = 0;
    // For each worker that was on a hanging address, the last four lines are that address,
    // "Requesting close", the abort error and CLOSED. All ten must match.
    for (int worker = 0; worker < 10; ++worker) {
        const QStringList &lines = rec.byWorker[worker];
        ASSERT_GE(lines.size(), 4) << worker;
        const QStringList last4 = lines.mid(lines.size() - 4);
        if (last4[0].contains("/hang?id=")) {
            EXPECT_EQ(last4.mid(1), (QStringList{"Requesting close", kAborted, "CLOSED"})) << worker;
            ++cancelled;
        }
    }
    EXPECT_EQ(cancelled, 10);
    EXPECT_EQ(server.stats().value("max_concurrent").toInt(), 10);
    // Eleven requests: one.html and ten hanging ones; the five addresses still queued are never
    // fetched, so QueueLength is 0.
    EXPECT_EQ(server.requests().size(), 11) << "the addresses left in the queue are dropped";
    // The server's open count falling to zero shows that the aborted transfers closed their
    // connections.
    EXPECT_TRUE(WaitUntil([&] { return server.stats().value("current").toInt() == 0; }));
}

TEST_F(SearchTest, FetchesATemplateFromAnFtpServer)
{
    TestDir ftpRoot;
    ftpRoot.write(QStringLiteral("search1.html"), kSearch1);
    LocalFtpServer ftp(ftpRoot.path());
    ASSERT_TRUE(ftp.ok()) << "pyftpdlib did not start";
    useSites({ftp.url("/*.html")});
    search(QStringLiteral("search1"), 1);
    EXPECT_EQ(rec.log, (QStringList{">BEGINNING SEARCH: search1", "Thread 0:Loading: " + ftp.url("/search1.html"),
                                    "Thread 0:Adding links", "Thread 0:CLOSED"}));
    EXPECT_EQ(rec.results, kSearchResults.mid(0, 3));
}

TEST_F(SearchTest, ASecondSearchStartsOnlyAfterTheFirstAndUsesItsOwnWorkerCount)
{
    useSites({server.url("/search1.html"), server.url("/search2.html")});
    // Checked after 50 ms of event processing: no signal at all.
    engine.CancelSearch(); // idle: nothing happens
    QTest::qWait(50);
    EXPECT_EQ(rec.signalCount(), 0);

    ASSERT_TRUE(engine.StartSearch(QStringLiteral("k"), false, 4));
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(engine.WorkerCount(), 4);
    // A second StartSearch while one runs returns false and leaves the running search and its four
    // workers as they were. WorkerCount falls to 0 once that search ends.
    EXPECT_FALSE(engine.StartSearch(QStringLiteral("other"), false, 1));
    ASSERT_TRUE(WaitUntil([&] { return rec.finished == 1; }));
    EXPECT_EQ(engine.WorkerCount(), 0);

    rec.log.clear();
    rec.byWorker.clear();
    search(QStringLiteral("again"), 1);
    EXPECT_EQ(rec.log.first(), ">BEGINNING SEARCH: again");
    // The second search with one worker logs only under -1 and 0, so none of the four earlier
    // workers carry over.
    EXPECT_EQ(rec.byWorker.size(), 2u) << "only the search and worker 0 log";
    EXPECT_EQ(rec.byWorker[0].last(), "CLOSED");
}

TEST_F(SearchTest, DestroyingTheEngineStopsHangingWorkers)
{
    auto doomed = std::make_unique<CSearchEngine>();
    // The Recorder outlives the engine, so any signal sent after reset would be counted. None may
    // come, not even searchFinished, and the server must see its three open requests closed.
    Recorder doomedRec(*doomed);
    doomed->SiteList().ParseSiteList({"[all]", server.url("/hang?id=1"), server.url("/hang?id=2"),
                                      server.url("/hang?id=3"), server.url("/hang?id=4")});
    ASSERT_TRUE(doomed->StartSearch(QStringLiteral("k"), false, 3));
    ASSERT_TRUE(WaitUntil([&] { return server.stats().value("current").toInt() == 3; }));
    doomed.reset();
    const int seen = doomedRec.signalCount();
    QTest::qWait(100);
    EXPECT_EQ(doomedRec.signalCount(), seen) << "nothing arrives from a destroyed engine";
    EXPECT_EQ(doomedRec.finished, 0);
    EXPECT_TRUE(WaitUntil([&] { return server.stats().value("current").toInt() == 0; }));
}

// A hostile site: ten pages of 700,000 FTP links each (just under the page limit) and one
// link of 20 MB. The search ends with the results capped and says so in the log; the
// window gets them in batches, with its own events handled in between.
TEST_F(SearchTest, ResultsAndAddressLengthAreCapped)
{
    // Ten pages of 700,000 links give 7,000,000 candidates against the cap. The /longlink page
    // adds one address far beyond the 4096-character limit named in the log.
    QStringList sites;
    for (int i = 0; i < 10; ++i)
        sites.append(server.url(QStringLiteral("/links?n=700000&page=%1").arg(i)));
    sites.append(server.url(QStringLiteral("/longlink?size=20000000")));
    useSites(sites);

    // A call queued while the first batch is handled runs before the last batch arrives.
    int batchesBeforeProbe = -1;
    QObject context;
    // When the first batch arrives, a queued call is posted to context and records how many
    // batches have come by the time the event loop runs it. A value above 0 and below the final
    // count shows that the batches are spread over several turns of the event loop.
    QObject::connect(&engine, &CSearchEngine::resultsFound, &context, [&] {
        if (rec.batchSizes.size() == 1)
            QMetaObject::invokeMethod(&context, [&] { batchesBeforeProbe = static_cast<int>(rec.batchSizes.size()); },
                                      Qt::QueuedConnection);
    });
    search(QStringLiteral("k"), 10, false, 100000); // 220 MB of pages: slow under the sanitizers
    std::cout << "memory of the process: peak " << memoryKiB() / 1024 << " MiB, after the search "
              << memoryKiB("VmRSS:") / 1024 << " MiB\n";

    EXPECT_EQ(rec.results.size(), CSearchEngine::kMaxResults);
    EXPECT_EQ(rec.results.first().left(18), QStringLiteral("ftp://h.example/00"));
    const QString limitLine = QStringLiteral("Dropped links over the limit of 100000 results or 16777216 characters per search: ");
    qsizetype dropped = 0;
    // Several workers may log the limit line, each with its own count after it, and the counts are
    // summed. With the 100000 of that line, 7,000,000 - 100,000 gives 6,900,000.
    for (const QString &line : rec.log) {
        const qsizetype at = line.indexOf(limitLine);
        if (at >= 0)
            dropped += line.mid(at + limitLine.size()).toLongLong();
    }
    EXPECT_EQ(dropped, 10 * 700000 - CSearchEngine::kMaxResults);
    EXPECT_EQ(rec.log.filter(QStringLiteral(":Dropped links longer than 4096 characters: 1")).size(), 1);
    // Eleven pages are scanned, but only ten workers close, one CLOSED each; the long link is
    // dropped once.
    EXPECT_EQ(rec.log.filter(QStringLiteral(":Adding links")).size(), 11);
    EXPECT_EQ(rec.log.filter(QStringLiteral(":CLOSED")).size(), 10);
    // No single batch is larger than kResultBatch.
    EXPECT_LE(*std::max_element(rec.batchSizes.cbegin(), rec.batchSizes.cend()), CSearchEngine::kResultBatch);
    EXPECT_GT(batchesBeforeProbe, 0);
    EXPECT_LT(batchesBeforeProbe, rec.batchSizes.size());
}

// A server that sends one byte a second never finishes a page; the time limit ends the
// fetch with the usual error line, and the search goes on.
TEST_F(SearchTest, APageThatTakesTooLongFailsAndTheSearchGoesOn)
{
    // A 1.5 s limit per page. The log must hold six lines: the search line, the /slow load, the
    // timeout, the one.html load, Adding links and CLOSED.
    engine.setPageTimeLimit(std::chrono::milliseconds(1500));
    useSites({server.url("/slow"), server.url("/one.html")});
    search(QStringLiteral("k"), 1);
    ASSERT_EQ(rec.log.size(), 6) << rec.log.join(u'\n').toStdString();
    EXPECT_EQ(rec.log[1], "Thread 0:Loading: " + server.url("/slow"));
    EXPECT_TRUE(rec.log[2].startsWith("Thread 0:Operation timed out after ")) << rec.log[2].toStdString();
    EXPECT_EQ(rec.log[3], "Thread 0:Loading: " + server.url("/one.html"));
    EXPECT_EQ(rec.results, QStringList{"ftp://x/1"});
    // The open count returning to 0 shows the timed-out transfer closed its connection.
    EXPECT_TRUE(WaitUntil([&] { return server.stats().value("current").toInt() == 0; }))
        << "the slow transfer was not closed";
}

// Results as listed hold no control or bidirectional formatting character.
TEST_F(SearchTest, ControlAndBidiCharactersAreListedEscaped)
{
    root.write(QStringLiteral("hostile.html"),
               "<a href=\"ftp://h.example/song.mp3%0Aecho INJECTED%0A\">a</a>"
               "<a href=\"ftp://h.example/%1B[31mred%00\">b</a>"
               "<a href=\"ftp://h.example/\xE2\x80\xAE" "3pm.exe\">c</a>"
               "<a href=\"ftp://h.example/%81%20ok%e9\">d</a>");
    useSites({server.url("/hostile.html")});
    search(QStringLiteral("k"), 1);
    // Escapes of control bytes stay escaped as in the page, and the raw multi-byte character is
    // listed percent-encoded. %20 and %e9 are decoded, while %81 stays escaped.
    EXPECT_EQ(rec.results, (QStringList{"ftp://h.example/song.mp3%0Aecho INJECTED%0A", "ftp://h.example/%1B[31mred%00",
                                        "ftp://h.example/%E2%80%AE3pm.exe",
                                        QString::fromUtf8("ftp://h.example/%81 ok\xC3\xA9")}));
}
