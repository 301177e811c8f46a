#pragma once
// What every benchmark here measures with: the calling thread's own CPU time
// (so another process's load does not count), and the median and quartiles of
// its rounds. Any thread; no state.

#include <time.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// which: 1 the lower quartile, 2 the median (of an odd count), 3 the upper.
inline double quartile(std::vector<double> values, int which)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) * which / 4];
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
