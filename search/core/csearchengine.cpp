/*
 * Runs a search on worker threads. StartSearch fills the shared queue under mMutex, creates one
 * CInternetTransfer per worker, then starts the threads on runWorker. Each worker waits for its
 * tick, takes an address, fetches it without the lock, extracts FTP links within the search-wide
 * limits, and hands them over in batches through queued calls. All signals come from those calls
 * on the object's own thread. The last worker to close posts finish, which joins the threads,
 * frees the transfers and emits searchFinished. The destructor sets mStopping, and workers then
 * return without posting further work.
 */
#include "csearchengine.h"

#include "cinternettransfer.h"
#include "mlinkextraction.h"

#include <QMetaObject>

#include <algorithm>
#include <system_error>

namespace harvix {

CSearchEngine::CSearchEngine(QObject *parent)
    : QObject(parent)
{
}

CSearchEngine::~CSearchEngine()
{
    {
        // Under the lock so no worker can take an address or start a fetch between these steps;
        // cancelling makes a blocked OpenURL return soon.
        std::lock_guard lock(mMutex);
        mStopping = true;
        mURLQueue.clear();
        for (const auto &transfer : mTransfers)
            transfer->Cancel();
    }
    // mWake frees workers waiting for their tick; mDelivered frees workers waiting on a batch the
    // event loop will no longer deliver.
    mWake.notify_all();
    mDelivered.notify_all();
    // Whatever the workers posted meanwhile is discarded with this object.
    joinWorkers();
}

QStringList CSearchEngine::BuildQueue(const QStringList &templates, const QString &keyword)
{
    QStringList queue;
    queue.reserve(templates.size());
    for (QString address : templates)
        queue.append(address.replace(QLatin1Char('*'), keyword));
    return queue;
}

QString CSearchEngine::FormatLogLine(const QString &message, int index)
{
    if (index < 0)
        return QLatin1Char('>') + message;
    // Example: index 2 with "CLOSED" gives "Thread 2:CLOSED", with no blank after the colon.
    return QLatin1String("Thread ") + QString::number(index) + QLatin1Char(':') + message;
}

bool CSearchEngine::StartSearch(const QString &keyword, bool leechOnly, int workerCount)
{
    // mRunning is read and written only on this object's thread, so it needs no lock.
    if (mRunning)
        return false;
    joinWorkers();
    // Example: 0 becomes 1 and 25 becomes 10.
    const int n = std::clamp(workerCount, 1, kMaxWorkers);
    const QStringList queue =
        BuildQueue(leechOnly ? mSiteList.SitesLeech() : mSiteList.SitesAll(), keyword);
    {
        std::lock_guard lock(mMutex);
        mURLQueue.assign(queue.cbegin(), queue.cend());
        mThreadDone.assign(n, false);
        mFetching.assign(n, false);
        mCancelled = false;
        mStopping = false;
        mFinishPosted = false;
        mBatchPending.assign(n, false);
        mKeptResults = 0;
        mKeptCharacters = 0;
        mResultsFull = false;
    }
    mTotal = static_cast<int>(queue.size());
    mRunning = true;
    postLog(QLatin1String("BEGINNING SEARCH: ") + keyword, -1);
    mStopwatch = CStopwatch();
    mStopwatch.StartTimer();
    // Posted rather than emitted, so it arrives after the log line posted just before it.
    post([this] { emit progressChanged(mTotal - QueueLength(), mTotal); });

    // Every transfer exists before any thread starts, so the vector does not grow while workers
    // hold references into it.
    mTransfers.clear();
    for (int i = 0; i < n; ++i) {
        mTransfers.push_back(std::make_unique<CInternetTransfer>());
        if (mPageTimeLimit.count() > 0)
            mTransfers.back()->setTimeLimit(mPageTimeLimit);
    }
    // One shared time point, so all workers make their first fetch together, kTickInterval after
    // the start.
    const auto firstTick = std::chrono::steady_clock::now() + kTickInterval;
    for (int i = 0; i < n; ++i) {
        try {
            // std::thread throws std::system_error when a thread cannot be started.
            mThreads.emplace_back(&CSearchEngine::runWorker, this, i, firstTick);
        } catch (const std::system_error &) {
            // A worker that cannot start counts as closed.
            std::lock_guard lock(mMutex);
            mThreadDone[i] = true;
        }
    }
    std::lock_guard lock(mMutex);
    // The lock is taken as postFinishIfAllClosed requires. If no worker started, the search still
    // ends with searchFinished, although true is returned.
    postFinishIfAllClosed(); // when no worker could start
    return true;
}

void CSearchEngine::CancelSearch()
{
    if (!mRunning)
        return;
    {
        std::lock_guard lock(mMutex);
        // The emptied queue makes every worker close at its next wait, and mCancelled ends those
        // waits early.
        mURLQueue.clear();
        mCancelled = true;
        // Only workers inside a fetch are cancelled. Since taking an address and setting mFetching
        // happen in one locked step, no fetch can be missed.
        for (std::size_t i = 0; i < mFetching.size(); ++i) {
            if (!mFetching[i])
                continue;
            // Logged before the cancel, so it comes ahead of the worker's error line.
            postLog(QStringLiteral("Requesting close"), static_cast<int>(i));
            mTransfers[i]->Cancel();
        }
    }
    mWake.notify_all();
    post([this] { emit progressChanged(mTotal - QueueLength(), mTotal); });
}

int CSearchEngine::QueueLength() const
{
    // Locked because workers pop from the queue concurrently.
    std::lock_guard lock(mMutex);
    return static_cast<int>(mURLQueue.size());
}

template <typename F>
void CSearchEngine::post(F &&call)
{
    // Queued even from this object's own thread, so posted calls run in the order they were posted
    // and always on this object's thread.
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
}

void CSearchEngine::postLog(const QString &message, int index)
{
    post([this, message, index] { emit logMessage(message, index); });
}

void CSearchEngine::runWorker(int index, std::chrono::steady_clock::time_point firstTick)
{
    // The reference stays valid: mTransfers is cleared only after the threads are joined.
    CInternetTransfer &transfer = *mTransfers[index];
    auto tick = firstTick;
    for (;;) {
        QString url;
        {
            std::unique_lock lock(mMutex);
            // The wait returns at the tick, or earlier once a cancel or a stop sets its flag.
            mWake.wait_until(lock, tick, [this] { return mCancelled || mStopping; });
            // When stopping, the worker returns without logging, as posts would be discarded with
            // the object.
            if (mStopping)
                return;
            // Reached at once after a cancel, because the queue was emptied; the last worker to
            // close posts the end of the search.
            if (mURLQueue.empty()) {
                mThreadDone[index] = true;
                postLog(QStringLiteral("CLOSED"), index);
                postFinishIfAllClosed();
                return;
            }
            // Taking the address, marking the fetch and logging it form one step, so a
            // cancel sees either the address in the queue or this worker fetching it.
            url = std::move(mURLQueue.front());
            mURLQueue.pop_front();
            mFetching[index] = true;
            postLog(QLatin1String("Loading: ") + url, index);
            post([this] { emit progressChanged(mTotal - QueueLength(), mTotal); });
        }

        QString page;
        QString error;
        // Runs without the lock, so other workers keep taking addresses and CancelSearch can reach
        // this transfer meanwhile.
        const bool fetched = transfer.OpenURL(url, &page, &error);
        {
            std::lock_guard lock(mMutex);
            mFetching[index] = false;
            if (mStopping)
                return;
        }
        if (fetched && !transfer.HttpError().isEmpty())
            postLog(transfer.HttpError(), index); // the page is still scanned: error pages may hold links
        // A failed fetch logs libcurl's description; its page is empty, so no results and no batch
        // follow.
        postLog(fetched ? QStringLiteral("Adding links") : error, index);

        QStringList results = takeResults(page, index);
        page = QString(); // not held while the window takes the results
        if (!deliverResults(std::move(results), index))
            return;
        post([this] { emit progressChanged(mTotal - QueueLength(), mTotal); });
        // The pause is measured from the end of this page, not from when its fetch began.
        tick = std::chrono::steady_clock::now() + kTickInterval;
    }
}

QStringList CSearchEngine::takeResults(const QString &page, int index)
{
    QStringList results;
    qsizetype tooLong = 0;
    qsizetype overLimit = 0;
    for (const LinkEntry &link : ExtractLinks(page)) {
        if (!link.URL.startsWith(u"ftp://", Qt::CaseInsensitive))
            continue;
        // The length is checked on the address as written in the page, before ResultText builds
        // the shown text.
        if (link.URL.size() > kMaxAddressLength) {
            ++tooLong;
            continue;
        }
        // A relaxed read only skips the work of ResultText; reserveResult makes the binding check
        // under the lock.
        if (mResultsFull.load(std::memory_order_relaxed)) {
            ++overLimit;
            continue;
        }
        QString text = ResultText(link.URL);
        if (!reserveResult(text.size())) {
            ++overLimit;
            continue;
        }
        results.append(std::move(text));
    }
    if (tooLong > 0)
        postLog(QStringLiteral("Dropped links longer than %1 characters: %2").arg(kMaxAddressLength).arg(tooLong), index);
    if (overLimit > 0)
        postLog(QStringLiteral("Dropped links over the limit of %1 results or %2 characters per search: %3")
                    .arg(kMaxResults).arg(kMaxResultCharacters).arg(overLimit),
                index);
    return results;
}

bool CSearchEngine::reserveResult(qsizetype length)
{
    std::lock_guard lock(mMutex);
    // Example: with 16,777,200 characters kept, a 100-character result would exceed 16,777,216.
    // The flag is then set, and every later link is dropped, even shorter ones.
    if (mKeptResults + 1 > kMaxResults || mKeptCharacters + length > kMaxResultCharacters) {
        // Once anything is over the limit, nothing later is taken either.
        mResultsFull = true;
        return false;
    }
    ++mKeptResults;
    mKeptCharacters += length;
    return true;
}

bool CSearchEngine::deliverResults(QStringList results, int index)
{
    // Example: 2,500 results go as batches starting at 0, 1,000 and 2,000, the last holding 500;
    // an empty list posts nothing.
    for (qsizetype first = 0; first < results.size(); first += kResultBatch) {
        {
            std::unique_lock lock(mMutex);
            // Waits until this worker's previous batch has been emitted. mStopping ends the wait
            // when the engine is being destroyed.
            mDelivered.wait(lock, [&] { return !mBatchPending[index] || mStopping; });
            if (mStopping)
                return false;
            // Set before posting, so this worker's next batch waits for this one.
            mBatchPending[index] = true;
        }
        // Posted only once the batch before it was delivered, so the event loop takes it
        // in a later pass and handles the window's input in between.
        post([this, index, batch = results.mid(first, kResultBatch)] {
            emit resultsFound(batch);
            {
                std::lock_guard lock(mMutex);
                // Cleared only after the emit returns, so the next batch is posted once the window
                // has handled this one.
                mBatchPending[index] = false;
            }
            mDelivered.notify_all();
        });
    }
    return true;
}

void CSearchEngine::postFinishIfAllClosed()
{
    // mFinishPosted keeps a second call from posting the end of the search twice.
    if (mFinishPosted || !std::all_of(mThreadDone.cbegin(), mThreadDone.cend(), [](bool done) { return done; }))
        return;
    mFinishPosted = true;
    // Posted after every worker's last line, so it arrives last.
    post([this] { finish(); });
}

void CSearchEngine::finish()
{
    // Every worker has already posted its last line, so each thread has returned or is about to,
    // and the join does not wait on a fetch.
    joinWorkers();
    // Freed only after the join, because the workers hold references to the transfers.
    mTransfers.clear();
    // Cleared before the signal, so a handler of searchFinished can start the next search.
    mRunning = false;
    emit searchFinished();
}

void CSearchEngine::joinWorkers()
{
    for (std::thread &thread : mThreads) {
        // Threads already joined are skipped.
        if (thread.joinable())
            thread.join();
    }
    mThreads.clear();
}

} // namespace harvix
