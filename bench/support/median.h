#pragma once
// The middle of a set of timings: what the benchmarks print beside the load,
// as a noisy shared machine makes single runs and means misleading.

#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace bench
