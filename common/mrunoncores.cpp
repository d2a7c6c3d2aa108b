/*
 * Runs work on other threads. RunOnCores shares one atomic counter among up to eight threads,
 * RunBeside pairs one helper thread with the caller, and RunInBackground queues work on Qt's
 * global pool and returns a CBackgroundJob whose mutex-guarded flag the work sets when it ends.
 */
#include "mrunoncores.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void RunOnCores(std::size_t count, const std::function<void(std::size_t)> &work)
{
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    // Three items on a sixteen-core machine: clamp gives 8 and min gives 3, so two helpers join
    // the caller; zero items start no helper.
    const std::size_t threads = std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(run);
    } catch (const std::system_error &) {
    }
    // Leaving scope joins each jthread in helpers, so the call returns only after every index has
    // run.
    run();
}

void RunBeside(const std::function<void()> &elsewhere, const std::function<void()> &here)
{
    std::jthread helper;
    try {
        helper = std::jthread(elsewhere);
    } catch (const std::system_error &) { // no thread: one after the other
        elsewhere();
    }
    here();
}

void CBackgroundJob::Wait()
{
    std::unique_lock lock(mMutex);
    mEnded.wait(lock, [this] { return mDone; });
}

bool CBackgroundJob::Done()
{
    std::lock_guard lock(mMutex);
    return mDone;
}

void CBackgroundJob::finish()
{
    std::lock_guard lock(mMutex);
    mDone = true;
    mEnded.notify_all();
}

std::shared_ptr<CBackgroundJob> RunInBackground(std::function<void()> work)
{
    auto job = std::make_shared<CBackgroundJob>();
    // The application's pool: its threads are kept for the next piece of work, and the
    // application waits for them at its end.
    QThreadPool::globalInstance()->start([job, work = std::move(work)] {
        work();
        job->finish();
    });
    return job;
}
