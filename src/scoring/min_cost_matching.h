#pragma once
// A one-to-one matching in a small bipartite graph (left nodes against right nodes):
// first as many pairs as the graph allows, then of those matchings the least total
// cost, then of those the first in order: the one whose right node per left node, read
// from the first left node on, is smallest, with "unmatched" after every right node.
// Successive shortest augmenting paths (Dijkstra over reduced costs) give the count and
// the cost; the order is then settled left node by left node, trying each smaller
// choice with the rest solved again, so it costs a solve per smaller choice tried.
#include <cstdint>
#include <vector>

struct MatchingEdge {
    std::int32_t right = 0;  // 0 .. rightCount - 1
    std::int64_t cost = 0;   // 0 or more
};

// left: per left node, its edges, right nodes rising and each at most once.
// settleOrder false skips the last rule: the count and the cost are still the best,
// ties are left as the solver finds them (deterministic, but not the first in order).
// Returns per left node its right node, -1 for none.
std::vector<std::int32_t> MinCostMaxMatching(const std::vector<std::vector<MatchingEdge>>& left,
                                             std::int32_t rightCount, bool settleOrder);
