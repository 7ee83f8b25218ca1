# The online LDA update written plainly in R (R's own digamma, base matrix
# products), for comparing whole fits. The document order of a pass is
# supplied by `order_for(u)`, u being the pass's uniform draw.
reference_fit <- function(corpus, K, passes, batch_size, max_iter, tau0,
                          kappa, eta, alpha, order_for) {
  key <- paste(corpus$doc_ids, corpus$term_ids)
  last <- !duplicated(key, fromLast = TRUE)  # the last count wins
  d_all <- corpus$doc_ids[last]
  t_all <- corpus$term_ids[last]
  c_all <- corpus$counts[last]
  D <- length(unique(corpus$doc_ids))
  W <- length(unique(corpus$term_ids))

  expectation <- function(x) digamma(x) - digamma(sum(x))
  exp_beta <- function(lambda) exp(t(apply(lambda, 1, expectation)))

  lambda <- matrix(rgamma(K * W, 100, scale = 0.01), K, W)
  eb <- exp_beta(lambda)
  gamma <- matrix(0, D, K)
  updates <- 0
  for (pass in seq_len(passes)) {
    order <- order_for(runif(1))
    batches <- list()
    while (length(order) > 0) {
      m <- length(order)
      take <- if (batch_size > m) seq_len(m) else (m - batch_size + 1):m
      batches[[length(batches) + 1]] <- order[take]
      order <- order[-take]
    }
    for (docs in batches) {
      updates <- updates + 1
      rho <- (updates + tau0)^(-kappa)
      for (d in docs) gamma[d + 1, ] <- rgamma(K, 100, scale = 0.01)
      theta0 <- lapply(docs, function(d) exp(expectation(gamma[d + 1, ])))
      sstats <- matrix(0, K, W)
      for (i in seq_along(docs)) {
        d <- docs[i]
        ids <- t_all[d_all == d] + 1
        cts <- c_all[d_all == d]
        g <- rgamma(K, 100, scale = 0.01)
        th <- theta0[[i]]
        beta_d <- eb[, ids, drop = FALSE]
        phi <- drop(th %*% beta_d) + 1e-100
        for (it in seq_len(max(max_iter, 0))) {
          previous <- g
          g <- alpha + th * drop(beta_d %*% (cts / phi))
          th <- exp(expectation(g))
          phi <- drop(th %*% beta_d) + 1e-100
          if (mean(abs(g - previous)) <= 0.001) break
        }
        gamma[d + 1, ] <- g
        sstats[, ids] <- sstats[, ids] + outer(th, cts / phi)
      }
      lambda <- (1 - rho) * lambda + rho * (eta + D * (sstats * eb) / length(docs))
      eb <- exp_beta(lambda)
    }
  }
  list(Lambda = lambda, Gamma = gamma)
}

# The worked example of the shuffle: u = 0.5 and ten documents.
worked_example_order <- c(7L, 5L, 8L, 1L, 3L, 9L, 0L, 2L, 4L, 6L)

order_when_half <- function(u) {
  stopifnot(u == 0.5)
  worked_example_order
}
