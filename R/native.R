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

# The coherence counts: a dgCMatrix's pattern (its p and i slots and number
# of rows, documents x terms, no stored zeros) and an n x k integer matrix of
# 0-based top-term columns; returns list(doc_freq, npmi, umass). Arguments
# must already be integer: the routine converts nothing.
topic_coherence_routine <- function(col_ptr, row_idx, num_docs, top_terms) {
  .Call(`_borvik_tane_topic_coherence_cpp`, col_ptr, row_idx, num_docs,
        top_terms)
}
