// The corpus map: document id -> (term id -> count), both levels hash maps.
//
// int_hash_map is an open-addressing table (linear probing, power-of-two
// capacity, at most three quarters full) over int keys: lookups and inserts
// touch one or two contiguous slots, a copy is three array copies, and an
// entry costs about a dozen bytes instead of a heap node. Iteration runs in
// slot order, which depends only on the keys inserted and their order; a
// document's terms are visited in that order, which decides only the order of
// the floating-point sums over that document.
#ifndef BORVIK_TANE_CORPUS_H
#define BORVIK_TANE_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace borvik {

template <typename V>
class int_hash_map {
 public:
  int_hash_map() : count_(0), shift_(64) {}

  std::size_t size() const { return count_; }

  // The value for key, inserted as V() if the key is new.
  V& operator[](int key) {
    if ((count_ + 1) * 4 > capacity() * 3) grow();
    const std::size_t i = slot_of(key);
    if (!used_[i]) {
      used_[i] = 1;
      keys_[i] = key;
      values_[i] = V();
      ++count_;
    }
    return values_[i];
  }

  // The value for key, or null when the key is absent.
  const V* find(int key) const {
    if (count_ == 0) return nullptr;
    const std::size_t i = slot_of(key);
    return used_[i] ? &values_[i] : nullptr;
  }

  // f(key, value) for every entry, in slot order.
  template <typename F>
  void for_each(F f) const {
    for (std::size_t i = 0; i < used_.size(); ++i) {
      if (used_[i]) f(keys_[i], values_[i]);
    }
  }

 private:
  std::vector<int> keys_;
  std::vector<V> values_;
  std::vector<unsigned char> used_;
  std::size_t count_;
  unsigned shift_;  // 64 - log2(capacity)

  std::size_t capacity() const { return used_.size(); }

  // Fibonacci hashing spreads dense ids over the table.
  std::size_t home_of(int key) const {
    const std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(key)) *
                            UINT64_C(11400714819323198485);
    return static_cast<std::size_t>(h >> shift_);
  }

  // The slot holding key, or the empty slot where it belongs.
  std::size_t slot_of(int key) const {
    const std::size_t mask = capacity() - 1;
    std::size_t i = home_of(key);
    while (used_[i] && keys_[i] != key) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    const std::size_t new_capacity = capacity() == 0 ? 4 : 2 * capacity();
    std::vector<int> old_keys(new_capacity);
    std::vector<V> old_values(new_capacity);
    std::vector<unsigned char> old_used(new_capacity, 0);
    old_keys.swap(keys_);
    old_values.swap(values_);
    old_used.swap(used_);
    shift_ = 64;
    for (std::size_t c = new_capacity; c > 1; c >>= 1) --shift_;
    for (std::size_t i = 0; i < old_used.size(); ++i) {
      if (!old_used[i]) continue;
      const std::size_t j = slot_of(old_keys[i]);
      used_[j] = 1;
      keys_[j] = old_keys[i];
      values_[j] = std::move(old_values[i]);
    }
  }
};

typedef int_hash_map<int> term_counts;
typedef int_hash_map<term_counts> corpus_map;

}  // namespace borvik

#endif
