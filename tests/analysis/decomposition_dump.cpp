// decomposition_dump - prints one full wavelet packet decomposition for the
// independent check in decomposition_check.py:
//
//     decomposition_dump LABEL DEPTH < values
//
// reads whitespace-separated values (a power-of-two count), decomposes them
// with the filter of LABEL to DEPTH levels through packet_search, and prints
// the filter, every level's coefficients in frequency order, every node's
// cost, the best basis, the best level and the largest coefficient.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/cost.h"
#include "analysis/filter.h"
#include "analysis/packet.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decomposition_dump LABEL DEPTH < values\n");
        return 2;
    }
    std::vector<double> x;
    double v;
    while (std::scanf("%lf", &v) == 1) x.push_back(v);
    const int n = static_cast<int>(x.size()), depth = std::atoi(argv[2]);
    Filter *low, *high;
    if (filter_pair_make(argv[1], &low, &high) != FILTER_OK) {
        std::fprintf(stderr, "decomposition_dump: no filter %s\n", argv[1]);
        return 1;
    }
    PacketSearch s{};
    if (packet_search(x.data(), n, depth, low, high, &s) != PACKET_OK) {
        std::fprintf(stderr, "decomposition_dump: cannot decompose %d values to %d levels\n", n, depth);
        return 1;
    }
    std::printf("filter %d %d %d\n", low->length, low->shift, high->shift);
    for (const Filter *f : {low, high}) {
        std::printf("%s", f == low ? "low" : "high");
        for (int k = 0; k < f->length; ++k) std::printf(" %.17g", f->coefficients[k]);
        std::printf("\n");
    }
    for (int level = 0; level <= depth; ++level) {
        std::printf("level %d", level);
        for (int f = 0; f < (1 << level); ++f) {
            const PacketNode *node = packet_find(s.root, level, f);
            for (int i = 0; i < node->length; ++i) std::printf(" %.17g", node->coefficients[i]);
        }
        std::printf("\n");
    }
    for (int level = 0; level <= depth; ++level)
        for (int f = 0; f < (1 << level); ++f)
            std::printf("cost %d %d %.17g\n", level, f, packet_find(s.root, level, f)->cost);
    PacketCell *basis = basis_packets(nullptr, s.root);
    for (PacketCell *c = basis; c; c = c->next) std::printf("basis %d %d\n", c->node->level, c->node->frequency);
    packet_list_free(basis);
    std::printf("best_level %d\nmaximum %.17g\n", s.best_level, s.maximum);
    packet_tree_free(s.root);
    filter_pair_free(&low, &high);
    return 0;
}
