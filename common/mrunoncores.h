#pragma once

#include <cstddef>
#include <functional>

// Work that only computes (collation keys, sorts, the library tree) spread over the
// machine's cores. The library scan's waiting for the disk has its own pool (CScanPool);
// nothing else in the programs starts threads of its own but harvix's transfers.

// Runs work(0) .. work(count - 1) on the machine's cores (at most 8 threads, fewer when the
// system refuses one; the calling thread works too) and returns when all are done. The
// calls must only read shared data and write their own results.
void RunOnCores(std::size_t count, const std::function<void(std::size_t)> &work);

// Runs elsewhere on another thread while here runs on the calling thread (which may be
// the user-interface thread: here may touch windows, elsewhere must not), and returns
// when both are done. Without a thread to spare, elsewhere runs first, then here.
void RunBeside(const std::function<void()> &elsewhere, const std::function<void()> &here);
