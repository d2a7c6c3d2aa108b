#pragma once

#include "cstopwatch.h"
#include "csitelist.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
    // A link address, decoded, in the order found; duplicates included.
    void resultFound(const QString &address);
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
    void finish();
    void joinWorkers();

    CSiteList mSiteList;
    CStopwatch mStopwatch;
    bool mRunning = false;
    int mTotal = 0;

    // Shared with the workers, under mMutex.
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<QString> mURLQueue;
    std::vector<bool> mThreadDone;
    std::vector<bool> mFetching;
    bool mCancelled = false;
    bool mStopping = false;
    bool mFinishPosted = false;

    std::vector<std::unique_ptr<CInternetTransfer>> mTransfers;
    std::vector<std::thread> mThreads;
};

} // namespace harvix
