#pragma once

#include "cstopwatch.h"
#include "csitelist.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace harvix {

class CInternetTransfer;

// Runs a search on worker threads without blocking the caller: a queue of addresses made
// from the chosen site list section, n workers (1 to 10) each fetching one page at a
// time, every link whose address starts with "ftp://" reported as a result. Lives on the
// user-interface thread; its signals are emitted there only, each in one piece and in the
// order the worker produced them.
class CSearchEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxWorkers = 10;
    // A worker's first fetch comes this long after the start, and the same pause follows
    // each of its pages.
    static constexpr std::chrono::milliseconds kTickInterval{500};

    // What a search keeps, so a hostile page can neither freeze the window nor fill the
    // memory. A real search page lists hundreds of FTP links of a few hundred characters;
    // a link longer than kMaxAddressLength (as written in the page) is dropped, and once a
    // search holds kMaxResults results or kMaxResultCharacters characters of them, every
    // further link is dropped. Each page that lost links logs how many and why.
    static constexpr qsizetype kMaxAddressLength = 4096;
    static constexpr qsizetype kMaxResults = 100000;
    static constexpr qint64 kMaxResultCharacters = 16 * 1024 * 1024;
    // Results reach the window in batches of at most this many, one batch of each worker
    // per pass of the event loop, so the window handles input between them.
    static constexpr qsizetype kResultBatch = 1000;

    explicit CSearchEngine(QObject *parent = nullptr);
    // Cancels the transfers and joins every worker; no signal is emitted afterwards.
    ~CSearchEngine() override;

    CSiteList &SiteList() { return mSiteList; }
    const CSiteList &SiteList() const { return mSiteList; }

    // Each template with every "*" replaced by the keyword exactly as typed.
    static QStringList BuildQueue(const QStringList &templates, const QString &keyword);
    // "Thread " index ":" message for a worker (index >= 0), ">" message for the search.
    static QString FormatLogLine(const QString &message, int index);

    // Queues the addresses of the leech or the all section, logs "BEGINNING SEARCH: ",
    // starts the stopwatch and workerCount workers (clamped to 1..10), and returns at once.
    // False, and nothing done, while a search is running.
    bool StartSearch(const QString &keyword, bool leechOnly, int workerCount);

    // The overall time limit of each page fetch of later searches (the transfer's own
    // default unless set).
    void setPageTimeLimit(std::chrono::milliseconds limit) { mPageTimeLimit = limit; }

    // Drops the addresses not yet taken and cancels every fetch in progress, logging
    // "Requesting close" for its worker; the workers then close. Safe at any time.
    void CancelSearch();

    // True from StartSearch until searchFinished has been emitted.
    bool IsRunning() const { return mRunning; }
    // Addresses still waiting; the progress maximum minus this counts those taken.
    int QueueLength() const;
    // The number of addresses queued at the start (at least 1).
    int ProgressMaximum() const { return mTotal; }
    int WorkerCount() const { return static_cast<int>(mThreads.size()); }
    // Started when the search begins.
    const CStopwatch &Stopwatch() const { return mStopwatch; }

signals:
    // A log message of worker index (>= 0) or of the search itself (-1); FormatLogLine
    // makes the line shown.
    void logMessage(const QString &message, int index);
    // Link addresses as shown (ResultText: decoded, unsafe characters escaped), in the order
    // found, duplicates included; a page's results come in batches of kResultBatch at most.
    void resultsFound(const QStringList &addresses);
    // After an address was taken and after each page: addresses taken and the maximum.
    void progressChanged(int taken, int total);
    // Every worker has closed; the threads are joined and IsRunning is false.
    void searchFinished();

private:
    void runWorker(int index, std::chrono::steady_clock::time_point firstTick);
    // Queues the call to run on this object's thread after everything posted before it.
    template <typename F>
    void post(F &&call);
    void postLog(const QString &message, int index);
    // Called with mMutex held: queues the end of the search once every worker has closed.
    void postFinishIfAllClosed();
    // The page's FTP links as results, within the search's limits; logs what was dropped.
    QStringList takeResults(const QString &page, int index);
    // Counts one result of the given length against the search's limits; false when over.
    bool reserveResult(qsizetype length);
    // Hands the results to the user-interface thread in batches, each after the one before
    // was delivered; false when the engine is being destroyed.
    bool deliverResults(QStringList results, int index);
    void finish();
    void joinWorkers();

    CSiteList mSiteList;
    CStopwatch mStopwatch;
    bool mRunning = false;
    int mTotal = 0;
    std::chrono::milliseconds mPageTimeLimit{0}; // 0: the transfer's default

    // Shared with the workers, under mMutex.
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<QString> mURLQueue;
    std::vector<bool> mThreadDone;
    std::vector<bool> mFetching;
    bool mCancelled = false;
    bool mStopping = false;
    bool mFinishPosted = false;
    std::vector<bool> mBatchPending; // a worker's batch is posted and not yet delivered
    std::condition_variable mDelivered;
    qsizetype mKeptResults = 0;
    qint64 mKeptCharacters = 0;
    std::atomic<bool> mResultsFull{false};

    std::vector<std::unique_ptr<CInternetTransfer>> mTransfers;
    std::vector<std::thread> mThreads;
};

} // namespace harvix
