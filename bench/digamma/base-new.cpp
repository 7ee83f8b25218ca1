// ns per element of two builds of the engine's digamma in one process:
// digamma.cpp of a base revision (compiled with the namespace renamed to
// borvik_base) and of the working tree, with Boost's digamma alone for
// reference. Every round times Boost, base and new one after the other on
// the same vector, so that the machine's drift (other work, the clock)
// falls on all three alike; the medians of the times and of each round's
// ratios are printed. Also checks that the three give the same doubles.
// avx2_ns: the working tree's AVX2 build alone (its fast results, the
// arguments it leaves to Boost left out), as a CPU without AVX-512 runs it.
// Usage: base-new CHUNK ROUNDS FILE...   (FILE: little-endian doubles)
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace borvik {
void digamma_vector(const double*, std::size_t, double*);
void boost_digamma_vector(const double*, std::size_t, double*);
bool fast_digamma_build_vector(const char*, const double*, std::size_t, double*);
}  // namespace borvik
namespace borvik_base {
void digamma_vector(const double*, std::size_t, double*);
}

namespace {

std::vector<double> read_doubles(const char* path) {
  std::vector<double> v;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return v;
  double buffer[4096];
  std::size_t k;
  while ((k = std::fread(buffer, sizeof(double), 4096, f)) > 0) {
    v.insert(v.end(), buffer, buffer + k);
  }
  std::fclose(f);
  return v;
}

typedef void (*digamma_function)(const double*, std::size_t, double*);

// Through x in calls of `chunk` elements (a fit calls it a topic vector at a
// time), twice; ns per element.
double time_once(digamma_function f, const std::vector<double>& x,
                 std::size_t chunk, std::vector<double>& out) {
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t s = 0; s < x.size(); s += chunk) {
      f(x.data() + s, std::min(chunk, x.size() - s), out.data() + s);
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / (2.0 * x.size()) * 1e9;
}

void avx2_build_alone(const double* x, std::size_t n, double* out) {
  borvik::fast_digamma_build_vector("avx2", x, n, out);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: base-new CHUNK ROUNDS FILE...\n");
    return 2;
  }
  const std::size_t chunk = std::stoul(argv[1]);
  const int rounds = std::stoi(argv[2]);
  std::printf("%-12s %8s %8s %8s %9s %9s %8s %s\n", "vector", "boost_ns",
              "base_ns", "new_ns", "new/boost", "new/base", "avx2_ns", "same");
  int status = 0;
  for (int a = 3; a < argc; ++a) {
    const std::vector<double> x = read_doubles(argv[a]);
    if (x.empty()) {
      std::fprintf(stderr, "cannot read %s\n", argv[a]);
      return 2;
    }
    std::vector<double> boost_out(x.size()), base_out(x.size()), new_out(x.size());
    std::vector<double> avx2_out(x.size());
    std::vector<double> boost_ns, base_ns, new_ns, avx2_ns, to_boost, to_base;
    for (int r = 0; r < rounds; ++r) {
      boost_ns.push_back(time_once(&borvik::boost_digamma_vector, x, chunk, boost_out));
      base_ns.push_back(time_once(&borvik_base::digamma_vector, x, chunk, base_out));
      new_ns.push_back(time_once(&borvik::digamma_vector, x, chunk, new_out));
      avx2_ns.push_back(time_once(&avx2_build_alone, x, chunk, avx2_out));
      to_boost.push_back(new_ns.back() / boost_ns.back());
      to_base.push_back(new_ns.back() / base_ns.back());
    }
    const std::size_t bytes = x.size() * sizeof(double);
    const bool same = std::memcmp(boost_out.data(), new_out.data(), bytes) == 0 &&
                      std::memcmp(base_out.data(), new_out.data(), bytes) == 0;
    if (!same) status = 1;
    std::string name = argv[a];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-12s %8.2f %8.2f %8.2f %9.3f %9.3f %8.2f %s\n",
                name.substr(0, name.find('.')).c_str(), median(boost_ns),
                median(base_ns), median(new_ns), median(to_boost), median(to_base),
                median(avx2_ns), same ? "yes" : "NO");
  }
  return status;
}
