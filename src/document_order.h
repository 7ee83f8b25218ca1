// The random document order of one training pass.
//
// The order is drawn from a 64-bit Mersenne Twister (MT19937-64, standard
// single-value seeding) seeded from one uniform variate of R's generator, so
// it follows R's seed. The reduction of each generator output to a position
// is written out here rather than left to a library shuffle or distribution,
// whose draws differ between standard libraries: the same R seed must give
// the same order everywhere.
#ifndef BORVIK_TANE_DOCUMENT_ORDER_H
#define BORVIK_TANE_DOCUMENT_ORDER_H

#include <cstdint>
#include <vector>

namespace borvik {

// floor(u * (2^32 - 1)) for u in (0, 1): u = 0.5 gives 2147483647.
std::uint32_t shuffle_seed(double u);

// Shuffles order in place from a generator seeded with seed: for each
// position i = 1 .. n-1, a position j in 0 .. i is drawn by rejection
// (outputs at or above r * floor((2^64 - 1) / r), r = i + 1, are discarded;
// j = output / floor((2^64 - 1) / r)) and entries i and j are exchanged.
// With n <= 1 the generator is never called.
void shuffle_documents(std::vector<int>& order, std::uint32_t seed);

}  // namespace borvik

#endif
