#include "cstopwatch.h"

#include <chrono>

namespace {
std::function<std::uint32_t()> &tickSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}

std::int32_t elapsedSince(std::int32_t start)
{
    // Unsigned subtraction wraps instead of overflowing; the low 32 bits are the answer.
    return static_cast<std::int32_t>(TickCount() - static_cast<std::uint32_t>(start));
}
} // namespace

std::uint32_t TickCount()
{
    if (tickSource())
        return tickSource()();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickSource(std::function<std::uint32_t()> source)
{
    tickSource() = std::move(source);
}

void CStopwatch::StartTimer()
{
    mStartTime = static_cast<std::int32_t>(TickCount());
}

std::int32_t CStopwatch::CheckTimer() const
{
    return elapsedSince(mStartTime);
}

std::int32_t CStopwatch::StopTimer()
{
    const std::int32_t elapsed = elapsedSince(mStartTime);
    mStartTime = 0;
    return elapsed;
}
