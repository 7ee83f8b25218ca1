// The two builds of the fit's loops (fit_kernels_body.h) and the choice
// between them.
#include "floating_point.h"

#include "fit_kernels.h"

#include "digamma.h"

#include <atomic>
#include <cfloat>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__linux__)
// Set only where the second inclusion of the loops, their table and the CPU test are all compiled;
// elsewhere the generic table is the sole choice.
#define BORVIK_AVX2_BUILD 1
#else
#define BORVIK_AVX2_BUILD 0
#endif

namespace borvik {
namespace {

// Four doubles side by side. Loads and stores go through a may_alias,
// 8-byte-aligned view of the arrays; no vector crosses a function boundary.
typedef double v4d __attribute__((vector_size(32)));
// The reduced alignment lets a load start at any double instead of a 32-byte boundary, and
// may_alias permits reading a double array through the vector type.
typedef double v4d_view __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long v4l __attribute__((vector_size(32)));

#define LOAD4(p) (*reinterpret_cast<const v4d_view*>(p))
#define STORE4(p, v) (*reinterpret_cast<v4d_view*>(p) = (v))
#define SPLAT(x) (v4d{(x), (x), (x), (x)})
// All lanes finite, positive and normal (NaN compares false).
#define NORMAL_LANES(x) (((x) >= SPLAT(DBL_MIN)) & ((x) <= SPLAT(DBL_MAX)))
// A vector comparison gives all ones in a true lane and 0 in a false one, so the AND of the four
// lanes is nonzero only if every lane passed. m is expanded four times and should be a stored
// mask.
#define ALL_LANES(m) (((m)[0] & (m)[1] & (m)[2] & (m)[3]) != 0)

namespace generic_build {
#include "fit_kernels_body.h"
}  // namespace generic_build

#if BORVIK_AVX2_BUILD
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2_build {
#include "fit_kernels_body.h"
}  // namespace avx2_build
#pragma GCC pop_options
#endif

// One build's loops as function pointers. The types come from the generic build, and the AVX2
// build includes the same body, so its functions fit the same slots. BORVIK_KERNEL_TABLE fills the
// fields by position: a new kernel needs the same place in both.
struct kernel_table {
  const char* name;
  decltype(&generic_build::phi_norm_kernel) phi_norm;
  decltype(&generic_build::topic_sums_kernel) topic_sums;
  decltype(&generic_build::ratio_kernel) ratio;
  decltype(&generic_build::add_scaled_kernel) add_scaled;
  decltype(&generic_build::blend_used_column) blend_used;
  decltype(&generic_build::blend_unused_column) blend_unused;
  decltype(&generic_build::add_columns_kernel) add_columns;
  decltype(&generic_build::blend_used_column_prior) blend_used_prior;
  decltype(&generic_build::blend_unused_column_prior) blend_unused_prior;
  decltype(&generic_build::collapsed_entry_kernel) collapsed_entry;
};

#define BORVIK_KERNEL_TABLE(name, build)                                \
  {                                                                     \
    name, &build::phi_norm_kernel, &build::topic_sums_kernel,           \
        &build::ratio_kernel, &build::add_scaled_kernel,                \
        &build::blend_used_column, &build::blend_unused_column,         \
        &build::add_columns_kernel, &build::blend_used_column_prior,    \
        &build::blend_unused_column_prior,                              \
        &build::collapsed_entry_kernel                                  \
  }

const kernel_table generic_kernels =
    BORVIK_KERNEL_TABLE("generic", generic_build);
#if BORVIK_AVX2_BUILD
const kernel_table avx2_kernels = BORVIK_KERNEL_TABLE("avx2", avx2_build);
#endif

const kernel_table* preferred_kernels() {
#if BORVIK_AVX2_BUILD
  __builtin_cpu_init();  // may run before libgcc's own initialisation
  if (__builtin_cpu_supports("avx2")) return &avx2_kernels;
#endif
  return &generic_kernels;
}

// Chosen during static initialisation, so no set-up call is needed before the first kernel. The
// tables it may point to hold only constant addresses.
std::atomic<const kernel_table*> active_kernels(preferred_kernels());

inline const kernel_table& kernels() {
  // Relaxed order is enough because the tables never change: a reader needs only the pointer
  // itself. It is loaded afresh on each call, so a switch takes effect at the next kernel call.
  return *active_kernels.load(std::memory_order_relaxed);
}

}  // namespace

// Like the wrappers below, looks the table up once and then runs the whole loop in the chosen
// build, so the dispatch costs one indirect call per kernel call, not per element.
void phi_norm_kernel(const double* beta_t, const double* theta, std::size_t K,
                     std::size_t N, double* phi_norm) {
  kernels().phi_norm(beta_t, theta, K, N, phi_norm);
}

void topic_sums_kernel(const double* const* columns, const double* ratio,
                       std::size_t K, std::size_t N, double* sums) {
  kernels().topic_sums(columns, ratio, K, N, sums);
}

void ratio_kernel(const double* counts, const double* phi_norm, std::size_t N,
                  double* ratio) {
  kernels().ratio(counts, phi_norm, N, ratio);
}

void add_scaled_kernel(double* column, const double* theta, double r,
                       std::size_t K) {
  kernels().add_scaled(column, theta, r, K);
}

bool blend_used_column(double* lambda, const double* sstats, const double* e,
                       double D, double B, double eta, double rho,
                       double keep, std::size_t K) {
  return kernels().blend_used(lambda, sstats, e, D, B, eta, rho, keep, K);
}

bool blend_unused_column(double* lambda, double unused_term, double keep,
                         std::size_t K) {
  return kernels().blend_unused(lambda, unused_term, keep, K);
}

// eta is an array here, where blend_used_column takes a single value; the other arguments are the
// same.
bool blend_used_column_prior(double* lambda, const double* sstats,
                             const double* e, double D, double B,
                             const double* eta, double rho, double keep,
                             std::size_t K) {
  return kernels().blend_used_prior(lambda, sstats, e, D, B, eta, rho, keep, K);
}

bool blend_unused_column_prior(double* lambda, const double* eta, double rho,
                               double keep, std::size_t K) {
  return kernels().blend_unused_prior(lambda, eta, rho, keep, K);
}

void add_columns_kernel(const double* columns, std::size_t K, std::size_t W,
                        double* sums) {
  kernels().add_columns(columns, K, W, sums);
}

void collapsed_entry_kernel(double* g, const double* n_w, const double* n_d,
                            const double* eta, const double* alpha,
                            const double* n_k_eta, std::size_t K) {
  kernels().collapsed_entry(g, n_w, n_d, eta, alpha, n_k_eta, K);
}

// Switches the digamma and the loops together. Passing false does not force AVX2: it repeats the
// CPU test, so a CPU without AVX2 still returns "generic". The two switches are separate steps, so
// a kernel running on another thread meanwhile could see one changed and the other not.
const char* use_generic_kernels(bool generic) {
  use_generic_digamma(generic);
  active_kernels.store(generic ? &generic_kernels : preferred_kernels(),
                       std::memory_order_relaxed);
  return kernels_in_use();
}

const char* kernels_in_use() { return kernels().name; }

// Reports what the CPU test would choose, not what is active: after use_generic_kernels(true) on
// an AVX2 machine this is still true, while kernels_in_use() returns "generic".
bool avx2_kernels_available() { return preferred_kernels() != &generic_kernels; }

}  // namespace borvik
