# lda_online(method = "cvb0"): the collapsed variational fit's settings and
# the checks of what it does not take. The sweeps themselves are native
# (src/collapsed_fit.h), reached through the one fit entry like every fit.

# Sweeps of a collapsed fit when `passes` is not given: on the panel of
# bench/defaults NPMI still rises from 200 sweeps to 400, and 400 stay
# within half of WarpLDA's time on every corpus there.
collapsed_passes <- 400L

# Learned priors ("auto") of a collapsed fit: they start from the method's
# fixed defaults and take one fixed-point step after sweep `after` and
# every `every` sweeps after that (src/collapsed_fit.h), measured on the
# panel of bench/defaults.
collapsed_learning <- list(after = 50L, every = 5L)

# The order of a collapsed fit's updates within a sweep (src/collapsed_fit.h):
# 0, synchronous (every entry from the counts of the sweep before); B >= 1,
# each document's own counts moved entry by entry and the term counts after
# each of B fixed runs of the documents. Fixed here, never the thread
# count, so that a fit is the same at any thread count. Synchronous: on the
# panel of bench/defaults 200 sweeps in 16 runs were level with 400
# synchronous ones (more coherent on Brown and movie_review, 0.0012 NPMI
# less on AP and the reviews) but met the target on no more corpora, and
# their 32 waits for the thread team a sweep made them several times
# slower on a loaded machine.
collapsed_sweep_blocks <- 0L

# A collapsed fit is one batch of all the documents per sweep, of a new
# model: everything that supposes minibatches, a step size, a stream or a
# model that goes on is refused, naming what to change.
check_collapsed_args <- function(stream, schedule, args) {
  refuse <- function(what) {
    input_error("method = \"cvb0\" %s: %s", what,
                "leave it out, or use method = \"vb\" (or \"auto\", the default, which then picks \"vb\").")
  }
  if (stream) refuse("fits a count matrix held in memory, not a stream")
  if (schedule == "online") refuse("sweeps over all documents at once and takes no schedule = \"online\"")
  given <- c("batch_size", "tau0", "kappa", "total_docs")
  given <- given[!vapply(args[given], is.null, logical(1))]
  if (length(given) > 0L) {
    refuse(sprintf("has no minibatches or step size, so no %s", and_list(paste0("`", given, "`"))))
  }
  if (!is.null(args$checkpoint)) refuse("keeps no checkpoints (a fit cannot resume its sweeps)")
  if (!is.null(args$evaluate)) refuse("is not scored while it runs: it takes no `evaluate_every` or `tol`")
  invisible()
}

# lda_update() of a collapsed fit: its lambda, the expected topic-term
# counts plus eta, is what a variational model holds, so the update goes on
# from it by variational updates (the per-entry distributions that more
# sweeps would need are not kept). Says so, and how to fit without the
# change (the default method, "auto", may have picked "cvb0" unasked); the
# updated fit is "vb".
as_variational_fit <- function(fit) {
  if (!identical(fit$settings$method, "cvb0")) {
    return(fit)
  }
  message("`fit` was fitted with method = \"cvb0\" (which the default, method = \"auto\", picks for a corpus in memory), whose per-word distributions are not kept: lda_update() goes on from its topics by variational updates (method = \"vb\"). For a fit that updates by the method it was made with, fit it with lda_online(method = \"vb\").")
  fit$settings$method <- "vb"
  fit
}

# The memory of the sweeps beside a variational fit's model: a topic
# distribution per entry, the entries' terms, counts and term-major index,
# the documents' and the terms' expected counts and their starts, and for
# sweeps in two or more runs each term's sum and entries in each run.
collapsed_bytes <- function(entries, n_docs, n_terms, k,
                            blocks = collapsed_sweep_blocks) {
  blocks <- min(blocks, max(n_docs, 1))  # the sweeps make no more runs than documents
  runs <- if (blocks >= 2) 8 * n_terms * (k * blocks + blocks + 1) else 0
  8 * k * entries + 20 * entries + 8 * (n_docs + n_terms + 2) +
    8 * k * (n_docs + n_terms + 3) + runs
}
