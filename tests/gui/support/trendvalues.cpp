/*
 * Reads one series back out of a trend history by way of the JSON that the charts' page gets. The
 * id is looked up in "series" for its index, and that index then picks the matching rows out of
 * "tracks".
 */
#include "trendvalues.h"

#include "trendhistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <utility>

std::vector<double> TrendValues::of(const TrendHistory& history, const QString& id, std::int64_t sinceMs)
{
    const QJsonObject doc =
        QJsonDocument::fromJson(history.toJson(sinceMs, std::numeric_limits<std::int64_t>::max())).object();
    // An unknown id leaves -1, which no track lists, so the result is empty.
    int index = -1;
    const QJsonArray series = doc.value(QStringLiteral("series")).toArray();
    for (int i = 0; i < series.size(); ++i) {
        if (series.at(i).toObject().value(QStringLiteral("id")).toString() == id)
            index = i;
    }
    std::vector<std::pair<double, double>> timed;
    for (const QJsonValue& track : doc.value(QStringLiteral("tracks")).toArray()) {
        const QJsonObject t = track.toObject();
        const QJsonArray s = t.value(QStringLiteral("s")).toArray();
        const QJsonArray times = t.value(QStringLiteral("t")).toArray();
        for (int k = 0; k < s.size(); ++k) {
            if (s.at(k).toInt() != index)
                continue;
            const QJsonArray values = t.value(QStringLiteral("v")).toArray().at(k).toArray();
            // A gap is null in the JSON, which is not a double.
            for (int i = 0; i < values.size(); ++i)
                timed.emplace_back(times.at(i).toDouble(), values.at(i).isDouble() ? values.at(i).toDouble() : std::nan(""));
        }
    }
    // Stable, so samples of equal time stay in the order their tracks gave them.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    out.reserve(timed.size());
    for (const auto& entry : timed)
        out.push_back(entry.second);
    return out;
}
