#include "mrunoncores.h"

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
    const std::size_t threads = std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(run);
    } catch (const std::system_error &) {
    }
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
