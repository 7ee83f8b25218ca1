/*
 * Turns a uniform variate into a 32-bit seed and exchanges entries of the order in place, so that
 * equal seeds and starting orders give equal results.
 */
#include "floating_point.h"

#include "document_order.h"

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace borvik {

std::uint32_t shuffle_seed(double u) {
  return static_cast<std::uint32_t>(std::floor(u * 4294967295.0));
}

void shuffle_documents(std::vector<int>& order, std::uint32_t seed) {
  std::mt19937_64 generator(static_cast<std::uint64_t>(seed));
  const std::uint64_t max_output = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::uint64_t candidates = static_cast<std::uint64_t>(i) + 1;
    const std::uint64_t bucket = max_output / candidates;
    // A whole number of buckets: every position owns exactly bucket outputs, and v / bucket cannot
    // exceed i.
    const std::uint64_t limit = candidates * bucket;
    std::uint64_t v = generator();
    while (v >= limit) v = generator();
    std::swap(order[i], order[static_cast<std::size_t>(v / bucket)]);
  }
}

}  // namespace borvik
