// The bodies of the loops declared in fit_kernels.h, included by
// fit_kernels.cpp once for each build (inside the build's namespace, after
// the vector helpers LOAD4, STORE4, SPLAT, NORMAL_LANES and ALL_LANES are
// defined). No include guard on purpose.

// Four independent accumulators per block keep the adder busy while each
// element's own sum still runs strictly in order.
void phi_norm_kernel(const double* beta_t, const double* theta, std::size_t K,
                     std::size_t N, double* phi_norm) {
  // Added once, after the sum, so a column whose products are all zero still gives 1e-100 rather
  // than 0, and ratio_kernel has a nonzero divisor. A sum of ordinary size, such as 0.5, absorbs
  // it in rounding and keeps its bits.
  const v4d tiny = SPLAT(1e-100);
  std::size_t j = 0;
  // Blocks of 16, then of 4, then single elements: N = 23 takes j = 0..15 here, 16..19 in the next
  // loop and 20..22 in the last. Testing j + 16 <= N, not j <= N - 16, keeps the unsigned
  // arithmetic from wrapping when N is below 16.
  for (; j + 16 <= N; j += 16) {
    v4d a = SPLAT(0.0), b = SPLAT(0.0), c = SPLAT(0.0), d = SPLAT(0.0);
    for (std::size_t k = 0; k < K; ++k) {
      // In the transposed layout one topic's N values are adjacent, so a single theta[k]
      // multiplies 16 neighbouring elements.
      const double* row = beta_t + k * N + j;
      const v4d t = SPLAT(theta[k]);
      a += LOAD4(row) * t;
      b += LOAD4(row + 4) * t;
      c += LOAD4(row + 8) * t;
      d += LOAD4(row + 12) * t;
    }
    STORE4(phi_norm + j, a + tiny);
    STORE4(phi_norm + j + 4, b + tiny);
    STORE4(phi_norm + j + 8, c + tiny);
    STORE4(phi_norm + j + 12, d + tiny);
  }
  for (; j + 4 <= N; j += 4) {
    v4d a = SPLAT(0.0);
    for (std::size_t k = 0; k < K; ++k) a += LOAD4(beta_t + k * N + j) * SPLAT(theta[k]);
    STORE4(phi_norm + j, a + tiny);
  }
  // The tail keeps the vector loops' order, k ascending with 1e-100 last, so an element's bits do
  // not depend on which loop computes it.
  for (; j < N; ++j) {
    double s = 0.0;
    for (std::size_t k = 0; k < K; ++k) s += beta_t[k * N + j] * theta[k];
    phi_norm[j] = s + 1e-100;
  }
}

void topic_sums_kernel(const double* const* columns, const double* ratio,
                       std::size_t K, std::size_t N, double* sums) {
  // Here the topics run side by side and the document's terms form the inner loop, so the columns
  // may lie anywhere in memory. sums is overwritten, not added to: N = 0 leaves zeros.
  std::size_t k = 0;
  for (; k + 16 <= K; k += 16) {
    v4d a = SPLAT(0.0), b = SPLAT(0.0), c = SPLAT(0.0), d = SPLAT(0.0);
    for (std::size_t j = 0; j < N; ++j) {
      const double* column = columns[j] + k;
      const v4d r = SPLAT(ratio[j]);
      a += r * LOAD4(column);
      b += r * LOAD4(column + 4);
      c += r * LOAD4(column + 8);
      d += r * LOAD4(column + 12);
    }
    STORE4(sums + k, a);
    STORE4(sums + k + 4, b);
    STORE4(sums + k + 8, c);
    STORE4(sums + k + 12, d);
  }
  for (; k + 4 <= K; k += 4) {
    v4d a = SPLAT(0.0);
    for (std::size_t j = 0; j < N; ++j) a += SPLAT(ratio[j]) * LOAD4(columns[j] + k);
    STORE4(sums + k, a);
  }
  for (; k < K; ++k) {
    double s = 0.0;
    for (std::size_t j = 0; j < N; ++j) s += ratio[j] * columns[j][k];
    sums[k] = s;
  }
}

void ratio_kernel(const double* counts, const double* phi_norm, std::size_t N,
                  double* ratio) {
  std::size_t j = 0;
  for (; j + 4 <= N; j += 4) STORE4(ratio + j, LOAD4(counts + j) / LOAD4(phi_norm + j));
  for (; j < N; ++j) ratio[j] = counts[j] / phi_norm[j];
}

void add_scaled_kernel(double* column, const double* theta, double r,
                       std::size_t K) {
  const v4d rv = SPLAT(r);
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    STORE4(column + k, LOAD4(column + k) + LOAD4(theta + k) * rv);
  }
  for (; k < K; ++k) column[k] += theta[k] * r;
}

// One entry's collapsed step (collapsed_fit.h): every g[k] becomes
//   ((n_w[k] - g[k]) + eta[k]) * ((n_d[k] - g[k]) + alpha[k]) / (n_k_eta[k] - g[k])
// and then is divided by their sum, added up in k order.
void collapsed_entry_kernel(double* g, const double* n_w, const double* n_d,
                            const double* eta, const double* alpha,
                            const double* n_k_eta, std::size_t K) {
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    // Saved because g is both input and output: the old value is subtracted in three places before
    // the store replaces it.
    const v4d own = LOAD4(g + k);
    STORE4(g + k, ((LOAD4(n_w + k) - own) + LOAD4(eta + k)) *
                      ((LOAD4(n_d + k) - own) + LOAD4(alpha + k)) /
                      (LOAD4(n_k_eta + k) - own));
  }
  for (; k < K; ++k) {
    const double own = g[k];
    g[k] = ((n_w[k] - own) + eta[k]) * ((n_d[k] - own) + alpha[k]) / (n_k_eta[k] - own);
  }
  // A separate scalar pass, since four running lane totals would regroup the additions and round
  // differently. The division must wait for it: unscaled values 3 and 1 give total 4, then 0.75
  // and 0.25.
  double total = 0.0;
  for (k = 0; k < K; ++k) total += g[k];
  const v4d t = SPLAT(total);
  for (k = 0; k + 4 <= K; k += 4) STORE4(g + k, LOAD4(g + k) / t);
  for (; k < K; ++k) g[k] /= total;
}

// The blend of a used column under a prior of one value for every element
// (eta[0]) or of a column of K values (PerElement).
template <bool PerElement>
bool blend_used(double* lambda, const double* sstats, const double* e,
                double D, double B, const double* eta, double rho, double keep,
                std::size_t K) {
  // Starts with every lane passing; a lane that fails once stays cleared through the AND. With K
  // below 4 it is untouched and the tail alone decides.
  v4l normal = v4l{-1, -1, -1, -1};
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    const v4d stat = LOAD4(sstats + k) * LOAD4(e + k);
    // Without PerElement, eta points at a single double, so nothing past eta[0] may be read.
    const v4d prior = PerElement ? LOAD4(eta + k) : SPLAT(eta[0]);
    // With D = 100, B = 10, stat = 0.5, prior = 0.1, rho = keep = 0.5 and an old lambda of 2, this
    // is (50 / 10 + 0.1) * 0.5 + 1 = 3.55. Multiplying by a precomputed D / B could change the
    // last bits.
    const v4d l = ((SPLAT(D) * stat) / SPLAT(B) + prior) * SPLAT(rho) +
                  SPLAT(keep) * LOAD4(lambda + k);
    STORE4(lambda + k, l);
    normal &= NORMAL_LANES(l);
  }
  bool all_normal = ALL_LANES(normal);
  for (; k < K; ++k) {
    const double stat = sstats[k] * e[k];
    lambda[k] = ((D * stat) / B + eta[PerElement ? k : 0]) * rho + keep * lambda[k];
    // Only the check is skipped after a failure; the stores go on. A false return therefore leaves
    // the whole column already blended, with the old values gone.
    all_normal = all_normal && is_positive_normal(lambda[k]);
  }
  return all_normal;
}

bool blend_used_column(double* lambda, const double* sstats, const double* e,
                       double D, double B, double eta, double rho,
                       double keep, std::size_t K) {
  // The address of the by-value parameter is enough, as it is read only during this call.
  return blend_used<false>(lambda, sstats, e, D, B, &eta, rho, keep, K);
}

bool blend_used_column_prior(double* lambda, const double* sstats,
                             const double* e, double D, double B,
                             const double* eta, double rho, double keep,
                             std::size_t K) {
  return blend_used<true>(lambda, sstats, e, D, B, eta, rho, keep, K);
}

bool blend_unused_column(double* lambda, double unused_term, double keep,
                         std::size_t K) {
  v4l normal = v4l{-1, -1, -1, -1};
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    // The prior's share is the same for the whole column, so it arrives already multiplied out and
    // only the old value varies with k.
    const v4d l = SPLAT(unused_term) + SPLAT(keep) * LOAD4(lambda + k);
    STORE4(lambda + k, l);
    normal &= NORMAL_LANES(l);
  }
  bool all_normal = ALL_LANES(normal);
  for (; k < K; ++k) {
    lambda[k] = unused_term + keep * lambda[k];
    all_normal = all_normal && is_positive_normal(lambda[k]);
  }
  return all_normal;
}

bool blend_unused_column_prior(double* lambda, const double* eta, double rho,
                               double keep, std::size_t K) {
  v4l normal = v4l{-1, -1, -1, -1};
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    // The 0.0 stands where a used column has its scaled statistic, which keeps the two formulas
    // alike step by step.
    const v4d l = (SPLAT(0.0) + LOAD4(eta + k)) * SPLAT(rho) +
                  SPLAT(keep) * LOAD4(lambda + k);
    STORE4(lambda + k, l);
    normal &= NORMAL_LANES(l);
  }
  bool all_normal = ALL_LANES(normal);
  for (; k < K; ++k) {
    lambda[k] = (0.0 + eta[k]) * rho + keep * lambda[k];
    all_normal = all_normal && is_positive_normal(lambda[k]);
  }
  return all_normal;
}

void add_columns_kernel(const double* columns, std::size_t K, std::size_t W,
                        double* sums) {
  // Whole columns are added in turn, so each row's sum grows in column order. sums is accumulated
  // into, so the caller sets its starting values, and adding 2 columns and then the next 3 gives
  // the same bits as adding all 5 at once.
  for (std::size_t w = 0; w < W; ++w) {
    const double* column = columns + w * K;
    std::size_t k = 0;
    for (; k + 4 <= K; k += 4) STORE4(sums + k, LOAD4(sums + k) + LOAD4(column + k));
    for (; k < K; ++k) sums[k] += column[k];
  }
}
