#pragma once
// Small helpers the benchmarks share: order statistics of repeated runs and
// a monotonic clock in seconds. Benchmarks print figures; none asserts.
#include <algorithm>
#include <chrono>
#include <vector>

namespace qbench {

inline double NowSec()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Min(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double Max(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The value below which a fraction q of the samples lie (nearest rank).
inline double Quantile(const std::vector<double>& samples, double q)
{
    if (samples.empty())
        return 0;
    std::vector<double> v(samples);
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(q * (double)(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

inline double Median(const std::vector<double>& v)
{
    return Quantile(v, 0.5);
}

} // namespace qbench
