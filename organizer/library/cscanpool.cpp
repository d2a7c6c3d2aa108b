#include "cscanpool.h"

#include <algorithm>
#include <system_error>

namespace {
// Most of a scan's time is spent waiting for the disk, not computing, so the count is
// well above the number of cores. On a cold cache 16 threads took 0.37 of a one-file-at-
// a-time scan, 8 threads 0.49, 32 and 64 no less than 16; on a warm one 2 to 16 threads
// are alike and 32 begin to cost (bench_library).
constexpr int kBuiltInThreads = 16;

std::atomic<int> &defaultThreads()
{
    static std::atomic<int> threads{kBuiltInThreads};
    return threads;
}
} // namespace

CScanPool::CScanPool(int threads)
{
    mThreads.reserve(std::size_t(std::max(threads, 0)));
    try {
        for (int i = 0; i < threads; ++i)
            mThreads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // The system gives no more threads: the scan goes on with those it has (with none,
        // on the scanning thread alone).
    }
}

CScanPool::~CScanPool()
{
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWork.notify_all();
    for (std::thread &thread : mThreads)
        thread.join();
}

void CScanPool::submit(std::function<void()> task, bool urgent)
{
    if (mThreads.empty()) {
        task();
        return;
    }
    {
        std::lock_guard lock(mMutex);
        (urgent ? mUrgent : mOrdinary).push_back(std::move(task));
    }
    mWork.notify_one();
}

void CScanPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mMutex);
            mWork.wait(lock, [this] { return mStop || !mUrgent.empty() || !mOrdinary.empty(); });
            std::deque<std::function<void()>> &queue = !mUrgent.empty() ? mUrgent : mOrdinary;
            if (queue.empty())
                return; // stopped, and nothing is left
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
        {
            // Taking the lock orders the task's results before the waiter's next check.
            std::lock_guard lock(mMutex);
        }
        mTaskEnded.notify_all();
    }
}

int CScanPool::DefaultThreads()
{
    return defaultThreads().load();
}

void CScanPool::SetDefaultThreads(int threads)
{
    defaultThreads().store(threads < 0 ? kBuiltInThreads : threads);
}
