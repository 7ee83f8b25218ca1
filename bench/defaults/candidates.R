# This package's candidates on the panel: lda_online()'s options as they
# exist today, named by their settings. A name is "defaults" (nothing
# given) or words joined by "-", each one option: "batch" or "online" (the
# schedule), "alpha<a>" and "eta<e>" (a number, "50k" for 50 / k, or
# "auto": learned in the fit),
# "passes<n>", "iter<n>" (max_iter, the iterations per document),
# "tau0<n>", "cvb0" (method = "cvb0", the collapsed variational fit,
# whose "passes<n>" are its sweeps). candidate_options(name, k) gives the arguments beside x, k
# and threads. Two words set what the collapsed fit's learned priors use
# internally rather than an argument: "start<a>" (where a learned alpha
# starts, 0.5 in the package) and "after<n>" (the sweep of the first
# learning step, 50 in the package) and "blocks<n>" (the order of the
# collapsed sweeps: 0 synchronous, n >= 1 each document's counts moved
# entry by entry and the term counts after each of n runs of documents;
# 0 in the package); candidate_internals(name) sets them, or puts the
# package's own values back, before each fit.

candidate_grid <- function() {
  grid <- expand.grid(alpha = c("0.1", "1", "50k"),
                      eta = c("0.01", "0.05", "0.1", "0.5"),
                      stringsAsFactors = FALSE)
  c("defaults", "batch-passes50", "batch-passes100", "online-passes30",
    sprintf("alpha%s-eta%s", grid$alpha, grid$eta),
    "alpha50k-eta0.1-batch-passes50")
}

# The learned priors at k = 20: alpha learned with eta learned too or
# fixed at the grid's best values, at the default schedule and on 50
# batch passes.
candidate_priors <- function() {
  c("alphaauto-etaauto", "alphaauto-eta0.05", "alphaauto-eta0.1",
    "alphaauto-etaauto-batch-passes50", "alphaauto-eta0.05-batch-passes50")
}

# Further candidates, around the best of the grid.
candidate_extra <- function() {
  c("alpha50k-eta0.1-batch-passes100", "alpha50k-eta0.05-batch-passes50",
    "alpha1-eta0.05-batch-passes50", "alpha50k-eta0.1-batch-passes50-iter300",
    "alpha50k-eta0.1-online-passes30", "alpha50k-eta0.1-online-passes30-tau0256",
    "alpha50k-eta0.05-batch-passes100", "alpha1-eta0.05-batch-passes100")
}

# The tuning grid around the best fixed priors on the batch schedule:
# alpha in {0.5, 1, 2, 50/k} x eta in {0.02, 0.05, 0.1} x passes in
# {20, 50, 100}, at the default 100 iterations per document; tune_iter()
# adds 300 iterations to the names given.
candidate_tune <- function() {
  grid <- expand.grid(alpha = c("0.5", "1", "2", "50k"),
                      eta = c("0.02", "0.05", "0.1"),
                      passes = c("20", "50", "100"), stringsAsFactors = FALSE)
  sprintf("alpha%s-eta%s-batch-passes%s", grid$alpha, grid$eta, grid$passes)
}

# The collapsed variational fit: alpha in {0.1, 0.5, 1, 50/k} x eta in
# {0.01, 0.05, 0.1} at 200 sweeps, and 50, 100 and 400 sweeps for four of
# those pairs (WarpLDA's, two of the prototype's best and the best of the
# 200-sweep grid), and 400 for alpha = 1, eta = 0.1.
candidate_cvb0 <- function() {
  grid <- expand.grid(alpha = c("0.1", "0.5", "1", "50k"),
                      eta = c("0.01", "0.05", "0.1"), stringsAsFactors = FALSE)
  sweeps <- expand.grid(passes = c("50", "100", "400"),
                        priors = c("alpha0.1-eta0.01", "alpha0.5-eta0.05",
                                   "alpha1-eta0.05", "alpha0.5-eta0.1"),
                        stringsAsFactors = FALSE)
  c(sprintf("cvb0-alpha%s-eta%s-passes200", grid$alpha, grid$eta),
    sprintf("cvb0-%s-passes%s", sweeps$priors, sweeps$passes),
    "cvb0-alpha1-eta0.1-passes400")
}

# The collapsed sweeps in order at the default priors (alpha learned from
# 0.5, eta 0.1): each document's counts moved entry by entry with the term
# counts once a sweep (blocks1), or after each of 4 or 16 runs of the
# documents, at 100, 200 and 400 sweeps.
candidate_sweeps <- function() {
  grid <- expand.grid(passes = c("100", "200", "400"), blocks = c("1", "4", "16"),
                      stringsAsFactors = FALSE)
  sprintf("cvb0-alphaauto-eta0.1-passes%s-blocks%s", grid$passes, grid$blocks)
}

tune_iter <- function(names) paste0(names, "-iter300")

# The same priors on the default schedule ("auto": batch on the panel's
# corpora), for the check that more passes never give a worse fit.
tune_auto <- function(priors) {
  as.vector(outer(priors, c("20", "50", "100"), paste, sep = "-passes"))
}

candidate_options <- function(name, k) {
  if (name == "defaults") return(list())
  options <- list()
  for (word in strsplit(name, "-", fixed = TRUE)[[1]]) {
    if (word == "cvb0") {
      options$method <- word
      next
    }
    if (word %in% c("batch", "online")) {
      options$schedule <- word
      next
    }
    if (grepl("^(start|after|blocks)[0-9.]+$", word)) next
    parts <- regmatches(word, regexec("^(alpha|eta|passes|iter|tau0)([0-9.]+k?|auto)$",
                                      word))[[1]]
    if (length(parts) != 3L) stop("unknown option in candidate ", name, ": ", word)
    value <- switch(parts[3], "50k" = 50 / k, auto = "auto", as.numeric(parts[3]))
    options[[c(iter = "max_iter")[parts[2]] %||% parts[2]]] <- value
  }
  options
}

`%||%` <- function(a, b) if (is.null(a) || is.na(a)) b else a

# The package's own start and learning steps of the collapsed fit's learned
# priors, replaced for a candidate naming "start<a>" or "after<n>" (see the
# header) and put back for any other.
package_internals <- NULL
candidate_internals <- function(name) {
  ns <- asNamespace("borvik.tane")
  if (is.null(package_internals)) {
    package_internals <<- list(start = get("collapsed_prior_start", ns),
                               learning = get("collapsed_learning", ns),
                               blocks = get0("collapsed_sweep_blocks", ns, ifnotfound = 0L))
  }
  start <- package_internals$start
  learning <- package_internals$learning
  blocks <- package_internals$blocks
  for (word in strsplit(name, "-", fixed = TRUE)[[1]]) {
    if (startsWith(word, "start")) start$alpha <- as.numeric(sub("^start", "", word))
    if (startsWith(word, "after")) learning$after <- as.integer(sub("^after", "", word))
    if (startsWith(word, "blocks")) blocks <- as.integer(sub("^blocks", "", word))
  }
  utils::assignInNamespace("collapsed_prior_start", start, ns = "borvik.tane")
  utils::assignInNamespace("collapsed_learning", learning, ns = "borvik.tane")
  if (exists("collapsed_sweep_blocks", ns)) {
    utils::assignInNamespace("collapsed_sweep_blocks", blocks, ns = "borvik.tane")
  } else if (blocks != 0L) {
    stop("this build of the package has no ordered sweeps (blocks", blocks, ")")
  }
  invisible()
}
