#include "reference/time_selection.h"

#include <algorithm>
#include <utility>

namespace {

struct Edge {
    Micros at;
    int step;  // +1 an interval opens, -1 one closes
};

// The stretch most intervals share and how many share it; an interval's ends belong to it, so
// intervals that only touch agree.
std::pair<std::pair<Micros, Micros>, int> LargestIntersection(const std::vector<ServerOffset>& servers) {
    std::vector<Edge> edges;
    for (const ServerOffset& server : servers) {
        edges.push_back({server.offset - server.bound, +1});
        edges.push_back({server.offset + server.bound, -1});
    }
    // At one point, openings before closings.
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.at != b.at ? a.at < b.at : a.step > b.step; });
    int open = 0;
    int best = 0;
    std::pair<Micros, Micros> stretch{0, 0};
    for (std::size_t i = 0; i < edges.size(); ++i) {
        open += edges[i].step;
        if (edges[i].step > 0 && open > best) {
            best = open;
            stretch = {edges[i].at, edges[i + 1].at};  // an opening is always followed by an edge
        }
    }
    return {stretch, best};
}

}  // namespace

Selection SelectReference(const std::vector<ServerOffset>& servers) {
    Selection selection;
    selection.trueChimers.assign(servers.size(), false);
    if (servers.empty()) return selection;
    const auto [stretch, holders] = LargestIntersection(servers);
    selection.agreeing = holders;
    // More than half of the servers, so that false-tickers never outvote the truth: one or two
    // servers must all agree.
    if (2 * holders <= static_cast<int>(servers.size())) {
        selection.verdict = SelectionVerdict::Disagree;
        return selection;
    }
    // The true-chimers hold the whole stretch; their offsets combined, the closer bounds weighing
    // more, and kept within the stretch, whose far end bounds the result.
    double weights = 0;
    double sum = 0;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const ServerOffset& server = servers[i];
        if (server.offset - server.bound > stretch.first || server.offset + server.bound < stretch.second) continue;
        selection.trueChimers[i] = true;
        const double bound = static_cast<double>(std::max<Micros>(server.bound, 1));
        const double weight = 1 / (bound * bound);
        weights += weight;
        sum += weight * static_cast<double>(server.offset);
    }
    const Micros combined = static_cast<Micros>(sum / weights + (sum >= 0 ? 0.5 : -0.5));
    selection.offset = std::clamp(combined, stretch.first, stretch.second);
    selection.bound = std::max(selection.offset - stretch.first, stretch.second - selection.offset);
    selection.verdict = SelectionVerdict::Agreed;
    return selection;
}
