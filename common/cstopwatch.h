#pragma once

#include <cstdint>

// Milliseconds of a monotonic clock cut to 32 bits; wraps to 0 after about 49.7 days. The
// clock is the one of the installed CUserInteraction (cuserinteraction.h).
std::uint32_t TickCount();

// Measures elapsed milliseconds with 32-bit wrapping arithmetic, so a measurement stays
// right across the counter's wrap as long as it is below 2^31 ms.
class CStopwatch
{
public:
    void StartTimer();
    std::int32_t CheckTimer() const;
    std::int32_t StopTimer();

private:
    std::int32_t mStartTime = 0;
};
