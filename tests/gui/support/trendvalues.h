#pragma once

// The values of one series of a trend history, as the charts draw them:
// every track that holds the series (a set of series sampled together, a
// gap among them) merged by time, oldest first, NaN for a gap.

#include <QString>

#include <cstdint>
#include <limits>
#include <vector>

class TrendHistory;

class TrendValues {
public:
    static std::vector<double> of(const TrendHistory& history, const QString& id,
                                  std::int64_t sinceMs = std::numeric_limits<std::int64_t>::min());
};
