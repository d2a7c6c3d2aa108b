#pragma once

#include <cstdint>
#include <functional>

// Milliseconds of a monotonic clock cut to 32 bits; wraps to 0 after about 49.7 days.
std::uint32_t TickCount();

// Replaces the clock (tests drive it across the wrap); an empty function restores it.
void SetTickSource(std::function<std::uint32_t()> source);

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
