#include "scoring/min_cost_matching.h"

#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace {

constexpr std::int32_t kFree = -2;  // a left node whose pair the solve chooses
constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();

struct Solution {
    std::int64_t count = 0;
    std::int64_t cost = 0;
    std::vector<std::int32_t> rightOf;
};

// Unit-capacity flow network: source -> left -> right -> sink.
class FlowNetwork {
public:
    explicit FlowNetwork(std::size_t nodes) : m_out(nodes) {}

    void Add(std::size_t from, std::size_t to, std::int64_t cost) {
        m_out[from].push_back(m_arcs.size());
        m_arcs.push_back(Arc{to, cost, 1});
        m_out[to].push_back(m_arcs.size());
        m_arcs.push_back(Arc{from, -cost, 0});
    }

    // Sends one unit at a time along a cheapest path until the sink is out of reach;
    // costs are 0 or more, so the potentials start at 0. Returns the units and the cost.
    std::pair<std::int64_t, std::int64_t> Run(std::size_t source, std::size_t sink) {
        const std::size_t n = m_out.size();
        std::vector<std::int64_t> potential(n, 0), dist(n);
        std::vector<std::size_t> via(n);
        std::int64_t units = 0, cost = 0;
        using Entry = std::pair<std::int64_t, std::size_t>;
        for (;;) {
            dist.assign(n, kUnreached);
            std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
            dist[source] = 0;
            queue.emplace(0, source);
            while (!queue.empty()) {
                const auto [d, u] = queue.top();
                queue.pop();
                if (d != dist[u]) continue;
                for (const std::size_t a : m_out[u]) {
                    const Arc& arc = m_arcs[a];
                    if (arc.capacity == 0) continue;
                    const std::int64_t next = d + arc.cost + potential[u] - potential[arc.to];
                    if (next < dist[arc.to]) {
                        dist[arc.to] = next;
                        via[arc.to] = a;
                        queue.emplace(next, arc.to);
                    }
                }
            }
            if (dist[sink] == kUnreached) return {units, cost};
            for (std::size_t v = 0; v < n; ++v) {
                if (dist[v] != kUnreached) potential[v] += dist[v];
            }
            for (std::size_t v = sink; v != source; v = m_arcs[via[v] ^ 1].to) {
                m_arcs[via[v]].capacity -= 1;
                m_arcs[via[v] ^ 1].capacity += 1;
                cost += m_arcs[via[v]].cost;
            }
            ++units;
        }
    }

    // The node a unit left from, when one did; otherwise -1.
    std::int64_t SentTo(std::size_t from) const {
        for (const std::size_t a : m_out[from]) {
            if (a % 2 == 0 && m_arcs[a].capacity == 0)
                return static_cast<std::int64_t>(m_arcs[a].to);
        }
        return -1;
    }

private:
    struct Arc {
        std::size_t to;
        std::int64_t cost;
        std::int32_t capacity;
    };
    std::vector<std::vector<std::size_t>> m_out;
    std::vector<Arc> m_arcs;  // each arc at an even index, its reverse right after it
};

// The best count and cost with the fixed left nodes held: -1 unmatched, r >= 0 paired
// with r (an edge of theirs); the rest chosen freely.
Solution Solve(const std::vector<std::vector<MatchingEdge>>& left, std::int32_t rightCount,
               const std::vector<std::int32_t>& fixed) {
    Solution s;
    s.rightOf.assign(left.size(), -1);
    std::vector<bool> taken(static_cast<std::size_t>(rightCount), false);
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (fixed[l] < 0) continue;
        s.rightOf[l] = fixed[l];
        taken[static_cast<std::size_t>(fixed[l])] = true;
        for (const MatchingEdge& e : left[l]) {
            if (e.right == fixed[l]) s.cost += e.cost;
        }
        ++s.count;
    }
    const std::size_t rightBase = 1 + left.size();
    const std::size_t sink = rightBase + static_cast<std::size_t>(rightCount);
    FlowNetwork network(sink + 1);
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (fixed[l] != kFree) continue;
        network.Add(0, 1 + l, 0);
        for (const MatchingEdge& e : left[l]) {
            if (!taken[static_cast<std::size_t>(e.right)]) {
                network.Add(1 + l, rightBase + static_cast<std::size_t>(e.right), e.cost);
            }
        }
    }
    for (std::int32_t r = 0; r < rightCount; ++r) {
        if (!taken[static_cast<std::size_t>(r)]) {
            network.Add(rightBase + static_cast<std::size_t>(r), sink, 0);
        }
    }
    const auto [units, cost] = network.Run(0, sink);
    s.count += units;
    s.cost += cost;
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (fixed[l] != kFree) continue;
        const std::int64_t to = network.SentTo(1 + l);
        if (to >= 0)
            s.rightOf[l] = static_cast<std::int32_t>(to - static_cast<std::int64_t>(rightBase));
    }
    return s;
}

}  // namespace

std::vector<std::int32_t> MinCostMaxMatching(const std::vector<std::vector<MatchingEdge>>& left,
                                             std::int32_t rightCount, bool settleOrder) {
    std::vector<std::int32_t> fixed(left.size(), kFree);
    Solution best = Solve(left, rightCount, fixed);
    if (!settleOrder) return best.rightOf;
    // Left node by left node, the smallest choice that still allows the best count and
    // cost with the earlier nodes held. The current solution's own choice always does,
    // so only smaller ones are tried; "unmatched" counts after every right node.
    std::vector<bool> taken(static_cast<std::size_t>(rightCount), false);
    for (std::size_t l = 0; l < left.size(); ++l) {
        const std::int32_t current = best.rightOf[l];
        for (const MatchingEdge& e : left[l]) {
            if (current >= 0 && e.right >= current) break;
            if (taken[static_cast<std::size_t>(e.right)]) continue;
            fixed[l] = e.right;
            Solution trial = Solve(left, rightCount, fixed);
            if (trial.count == best.count && trial.cost == best.cost) {
                best = std::move(trial);
                break;
            }
        }
        fixed[l] = best.rightOf[l];
        if (fixed[l] >= 0) taken[static_cast<std::size_t>(fixed[l])] = true;
    }
    return best.rightOf;
}
