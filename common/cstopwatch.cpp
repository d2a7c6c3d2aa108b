#include "cstopwatch.h"

#include "cuserinteraction.h"

namespace {
std::int32_t elapsedSince(std::int32_t start)
{
    // Unsigned subtraction wraps instead of overflowing; the low 32 bits are the answer.
    return static_cast<std::int32_t>(TickCount() - static_cast<std::uint32_t>(start));
}
} // namespace

std::uint32_t TickCount()
{
    return UserInteraction().tickCount();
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
