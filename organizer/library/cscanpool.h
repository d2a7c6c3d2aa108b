#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The worker threads of one library scan. A scan reads a little from very many places on
// the disk (each folder's listing, the last 128 bytes of each song); a disk serves many
// such reads at once, and a scan that asks for one at a time leaves it idle while it
// waits. The pool lets the listings and the tag reads wait for the disk side by side.
// (Work that only computes, such as the song list's collation keys, runs on the cores
// through RunOnCores in mcollation.h instead.)
//
// Tasks work on plain data of their own (paths as bytes, song objects not yet shown,
// no Qt object); the scanning thread takes their results once they are done and hands
// them on in the walk's order, so the result never depends on how the tasks interleave.
class CScanPool
{
public:
    // With 0 threads every task runs at once, on the thread that submits it: a serial scan.
    explicit CScanPool(int threads = DefaultThreads());
    // Runs the tasks still queued, then ends the threads.
    ~CScanPool();
    CScanPool(const CScanPool &) = delete;
    CScanPool &operator=(const CScanPool &) = delete;

    int threads() const { return int(mThreads.size()); }

    // Queues a task. An urgent one (a folder listing, which brings more work) runs before
    // every ordinary one still waiting.
    void submit(std::function<void()> task, bool urgent = false);

    // Waits until done() is true, or until the time is up: false then. done() is checked at
    // once and again whenever a task ends, with the pool's lock held, so what a task
    // published before it ended is seen.
    template <typename Done>
    bool waitFor(std::chrono::milliseconds timeout, Done done)
    {
        std::unique_lock lock(mMutex);
        return mTaskEnded.wait_for(lock, timeout, done);
    }

    // The number of threads a scan uses; SetDefaultThreads changes it for the whole program
    // (tests and benchmarks compare counts; a negative count restores the built-in one).
    static int DefaultThreads();
    static void SetDefaultThreads(int threads);

private:
    void work();

    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mTaskEnded;
    std::deque<std::function<void()>> mUrgent;
    std::deque<std::function<void()>> mOrdinary;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};
