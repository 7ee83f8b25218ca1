# The package's native entry points, each called from R in one place only.
# Everything else (the R interface, the tools, the benchmark runner, the
# tests and the scripts they run in child processes) goes through these
# functions, so that an entry point's argument list is written down once.

# The registered routine: (document, term, count) triplets with 0-based dense
# ids and the eleven settings in their fixed order; returns list(Lambda,
# Gamma). Arguments are passed as given: the routine converts them itself.
lda_online_routine <- function(doc_ids, term_ids, counts, num_topics,
                               num_passes, batch_size, max_iter, tau0, kappa,
                               eta, alpha) {
  .Call(`_borvik_tane_lda_online_cpp`, doc_ids, term_ids, counts, num_topics,
        num_passes, batch_size, max_iter, tau0, kappa, eta, alpha)
}
