#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

// Work that only computes (collation keys, sorts, the library tree, the list's filter)
// spread over the machine's cores or run beside the user-interface thread. The library
// scan's waiting for the disk has its own pool (CScanPool); nothing else in the programs
// starts threads of its own but harvix's transfers.

// Runs work(0) .. work(count - 1) on the machine's cores (at most 8 threads, fewer when the
// system refuses one; the calling thread works too) and returns when all are done. The
// calls must only read shared data and write their own results.
void RunOnCores(std::size_t count, const std::function<void(std::size_t)> &work);

// Runs elsewhere on another thread while here runs on the calling thread (which may be
// the user-interface thread: here may touch windows, elsewhere must not), and returns
// when both are done. Without a thread to spare, elsewhere runs first, then here.
void RunBeside(const std::function<void()> &elsewhere, const std::function<void()> &here);

// Work started on another thread by RunInBackground: Wait returns once it has ended (at
// once if it has). Whoever the work reports to waits for it before going away.
class CBackgroundJob
{
public:
    void Wait();
    bool Done();

private:
    friend std::shared_ptr<CBackgroundJob> RunInBackground(std::function<void()> work);
    void finish();
    std::mutex mMutex;
    std::condition_variable mEnded;
    bool mDone = false;
};

// Starts work on another thread and returns at once. The work must not touch windows; it
// reports its end itself (a queued call to the window's thread, for example).
std::shared_ptr<CBackgroundJob> RunInBackground(std::function<void()> work);
