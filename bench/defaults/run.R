# The package's default fit beside its peers' defaults, all scored with the
# package's own measures.
#
# Usage (from the repository root, after installing the package):
#   Rscript bench/defaults/run.R [lib=LIB] [part=seeds|peers|all]
#                                [seeds=10] [jobs=4] [threads=4]
#
#   lib      library holding borvik.tane (default: R's library path)
#   part     "seeds": lda_online(x, k) with the defaults over `seeds` seeds,
#            on brown_dtm at k = 12 and on AssociatedPress at k = 20, with
#            scikit-learn's default (batch) fit over the same seeds;
#            "peers": one fit per tool on 90% of each corpus (brown k = 12
#            and 50, AssociatedPress k = 20), scored on the other 10%;
#            "all": both (the default); "tables": only the tables, from the
#            CSVs written before
#   seeds    seeds per corpus in "seeds"
#   jobs     peer processes run side by side in "seeds" (their times are not
#            compared there)
#   threads  threads of the package's fits in "seeds" ("peers" times every
#            tool on one thread)
#   schedule the package's schedule in "seeds": "auto" (the default, what
#            lda_online(x, k) does) or "online"
#   sklearn  "yes" (the default) or "no": whether "seeds" fits scikit-learn
#   out      name of the CSV that "seeds" writes (default "seeds")
#
# Writes bench/defaults/results/seeds.csv and peers.csv and prints the
# tables of bench/defaults/README.md. The Python peers run with
# /usr/bin/python3 (bench/defaults/peers.py); topicmodels' Gibbs sampler
# runs in this process.
#
# Scoring, the same for every tool: each fit's topic-word parameters (for
# the variational fits their lambda; for the Gibbs sampler its word counts
# per topic plus its prior delta, rebuilt from beta and gamma) and its
# document-topic prior go into an object of class "lda_online", which the
# package's perplexity() (document completion, seed 1) and coherence()
# (NPMI of the top 10 terms against the whole corpus) score. A topic is dead
# when it holds under 0.5% of the words by lambda's row sums less the
# prior, the same rule for all.

args <- commandArgs(trailingOnly = TRUE)
opt <- list(lib = NULL, part = "all", seeds = "10", jobs = "4", threads = "4",
            schedule = "auto", sklearn = "yes", out = "seeds")
for (a in args) {
  kv <- strsplit(a, "=", fixed = TRUE)[[1]]
  if (length(kv) != 2L || !kv[1] %in% names(opt)) stop("bad argument: ", a)
  opt[[kv[1]]] <- kv[2]
}
library(borvik.tane, lib.loc = opt$lib)
suppressPackageStartupMessages(library(Matrix))
here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
cache <- file.path(here, "..", "cache", "defaults")
results <- file.path(here, "results")
dir.create(cache, recursive = TRUE, showWarnings = FALSE)
dir.create(results, showWarnings = FALSE)
python <- "/usr/bin/python3"
Sys.setenv(OPENBLAS_NUM_THREADS = "1", OMP_NUM_THREADS = "1",
           MKL_NUM_THREADS = "1")

corpus <- function(name) {
  if (name == "brown") return(brown_dtm)
  ap <- get(utils::data("AssociatedPress", package = "topicmodels",
                        envir = environment()))
  m <- sparseMatrix(i = ap$i, j = ap$j, x = as.double(ap$v),
                    dims = c(ap$nrow, ap$ncol),
                    dimnames = list(paste0("ap", seq_len(ap$nrow)),
                                    ap$dimnames$Terms))
  m[rowSums(m) > 0, ]
}

# An object the package's scoring takes, from a fit's topics x terms
# parameters and its priors.
fit_like <- function(lambda, alpha, eta, x) {
  dimnames(lambda) <- list(paste0("topic", seq_len(nrow(lambda))), colnames(x))
  structure(list(lambda = lambda, topic_word = lambda / rowSums(lambda),
                 gamma = NULL, doc_topic = NULL,
                 settings = list(k = nrow(lambda), alpha = alpha, eta = eta,
                                 max_iter = 100L, passes = 1, batch_size = 1,
                                 tau0 = 0, kappa = 0),
                 term_frequency = colSums(x), doc_length = NULL,
                 updates = 0L),
            class = "lda_online")
}

dead_topics <- function(fit) {
  words <- pmax(rowSums(fit$lambda) - ncol(fit$lambda) * fit$settings$eta, 0)
  sum(words / sum(words) < 0.005)
}

npmi <- function(fit, x) mean(suppressWarnings(coherence(fit, x)), na.rm = TRUE)

peer_fit <- function(tool, train_file, k, seed, x) {
  out <- file.path(cache, sprintf("%s-%s-k%d-s%d", tool,
                                  basename(dirname(train_file)), k, seed))
  status <- system2(python, c(file.path(here, "peers.py"), tool, train_file,
                              k, seed, out))
  if (status != 0) stop(tool, " failed")
  meta <- jsonlite::fromJSON(paste0(out, ".json"))
  lambda <- matrix(readBin(paste0(out, ".f64"), "double",
                           meta$topics * meta$terms, endian = "little"),
                   meta$topics, meta$terms, byrow = TRUE)
  list(fit = fit_like(lambda, meta$alpha, meta$eta, x), seconds = meta$seconds)
}

write_train <- function(x, name) {
  dir <- file.path(cache, name)
  dir.create(dir, showWarnings = FALSE)
  file <- file.path(dir, "train.mtx")
  writeMM(as(x, "CsparseMatrix"), file)
  file
}

gibbs_fit <- function(x, k, seed) {
  t <- as(x, "TsparseMatrix")
  dtm <- slam::simple_triplet_matrix(t@i + 1L, t@j + 1L, t@x, nrow(x), ncol(x),
                                     dimnames = dimnames(x))
  started <- proc.time()[["elapsed"]]
  fit <- topicmodels::LDA(dtm, k = k, method = "Gibbs",
                          control = list(seed = seed))
  seconds <- proc.time()[["elapsed"]] - started
  phi <- exp(fit@beta)
  theta <- fit@gamma
  delta <- fit@control@delta
  # phi = (n_kw + delta) / (n_k + W delta): the counts plus delta are
  # phi * (n_k + W delta), with n_k from theta = (n_dk + alpha) / (N_d + K alpha).
  n_k <- colSums(theta * (rowSums(x) + k * fit@alpha)) - nrow(x) * fit@alpha
  lambda <- phi * (n_k + ncol(x) * delta)
  list(fit = fit_like(lambda, fit@alpha, delta, x), seconds = seconds)
}

timed_ours <- function(x, k, threads, schedule = "auto") {
  started <- proc.time()[["elapsed"]]
  warned <- character()
  fit <- withCallingHandlers(lda_online(x, k = k, schedule = schedule,
                                        threads = threads),
    borvik_tane_warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(fit = fit, seconds = proc.time()[["elapsed"]] - started,
       warnings = length(warned))
}

run_seeds <- function(seeds, jobs, threads, schedule, sklearn, out) {
  rows <- list()
  for (case in list(list("brown", 12L), list("ap", 20L))) {
    name <- case[[1]]
    k <- case[[2]]
    x <- corpus(name)
    for (seed in seq_len(seeds)) {
      set.seed(seed)
      ours <- timed_ours(x, k, threads, schedule)
      rows[[length(rows) + 1L]] <- data.frame(
        corpus = name, k = k,
        tool = if (schedule == "auto") "borvik.tane" else paste("borvik.tane", schedule),
        seed = seed,
        schedule = ours$fit$settings$schedule,
        dead_topics = sum(borvik.tane:::topic_shares(ours$fit) < 0.005),
        npmi = npmi(ours$fit, x), warnings = ours$warnings,
        seconds = ours$seconds)
      cat(sprintf("%s k=%d seed %d: ours dead %d npmi %.4f %.1fs\n", name, k,
                  seed, rows[[length(rows)]]$dead_topics,
                  rows[[length(rows)]]$npmi, ours$seconds))
    }
    if (sklearn != "yes") next
    file <- write_train(x, paste0(name, "-all"))
    peers <- parallel::mclapply(seq_len(seeds), function(seed) {
      peer_fit("sklearn-batch", file, k, seed, x)
    }, mc.cores = jobs)
    for (seed in seq_len(seeds)) {
      p <- peers[[seed]]
      rows[[length(rows) + 1L]] <- data.frame(
        corpus = name, k = k, tool = "scikit-learn batch", seed = seed,
        schedule = "batch", dead_topics = dead_topics(p$fit),
        npmi = npmi(p$fit, x), warnings = NA_integer_, seconds = p$seconds)
    }
  }
  rows <- do.call(rbind, rows)
  utils::write.csv(rows, file.path(results, paste0(out, ".csv")),
                   row.names = FALSE)
  rows
}

run_peers <- function() {
  rows <- list()
  for (case in list(list("brown", 12L), list("brown", 50L), list("ap", 20L))) {
    name <- case[[1]]
    k <- case[[2]]
    x <- corpus(name)
    set.seed(2026)
    held_out <- sort(sample.int(nrow(x), round(0.1 * nrow(x))))
    train <- x[-held_out, ]
    test <- x[held_out, ]
    file <- write_train(train, paste0(name, "-train"))
    seed <- 1L
    fits <- list()
    set.seed(seed)
    ours <- timed_ours(train, k, threads = 1L)
    fits[["borvik.tane"]] <- ours
    fits[["scikit-learn batch"]] <- peer_fit("sklearn-batch", file, k, seed, train)
    fits[["scikit-learn online"]] <- peer_fit("sklearn-online", file, k, seed, train)
    fits[["gensim"]] <- peer_fit("gensim", file, k, seed, train)
    fits[["topicmodels Gibbs"]] <- gibbs_fit(train, k, seed)
    for (tool in names(fits)) {
      f <- fits[[tool]]
      rows[[length(rows) + 1L]] <- data.frame(
        corpus = name, documents = nrow(train), held_out = nrow(test), k = k,
        tool = tool,
        perplexity = suppressMessages(perplexity(f$fit, test, seed = 1,
                                                 threads = 4)),
        npmi = npmi(f$fit, x), dead_topics = dead_topics(f$fit),
        seconds = f$seconds)
      r <- rows[[length(rows)]]
      cat(sprintf("%s k=%d %-20s perplexity %.0f npmi %.4f dead %d %.1fs\n",
                  name, k, tool, r$perplexity, r$npmi, r$dead_topics,
                  r$seconds))
    }
  }
  out <- do.call(rbind, rows)
  utils::write.csv(out, file.path(results, "peers.csv"), row.names = FALSE)
  out
}

seeds_table <- function(s) {
  key <- paste(s$corpus, s$k, s$tool, sep = "\r")
  lines <- c("| corpus | k | tool | seeds | fits with a dead topic | dead topics, all seeds | mean NPMI [min, max] | mean s |",
             "|---|---|---|---|---|---|---|---|")
  for (g in unique(key)) {
    d <- s[key == g, ]
    lines <- c(lines, sprintf("| %s | %d | %s | %d | %d | %d | %.4f [%.4f, %.4f] | %.1f |",
                              d$corpus[1], d$k[1], d$tool[1], nrow(d),
                              sum(d$dead_topics > 0), sum(d$dead_topics),
                              mean(d$npmi), min(d$npmi), max(d$npmi),
                              mean(d$seconds)))
  }
  lines
}

peers_table <- function(p) {
  lines <- c("| corpus | k | tool | held-out perplexity | / ours | NPMI | - ours | dead topics | fit s | ours / tool (time) |",
             "|---|---|---|---|---|---|---|---|---|---|")
  for (i in seq_len(nrow(p))) {
    r <- p[i, ]
    o <- p[p$corpus == r$corpus & p$k == r$k & p$tool == "borvik.tane", ]
    lines <- c(lines, sprintf("| %s | %d | %s | %.0f | %.3f | %.4f | %+.4f | %d | %.1f | %.3f |",
                              r$corpus, r$k, r$tool, r$perplexity,
                              r$perplexity / o$perplexity, r$npmi,
                              r$npmi - o$npmi, r$dead_topics, r$seconds,
                              o$seconds / r$seconds))
  }
  lines
}

if (opt$part %in% c("seeds", "all")) {
  s <- run_seeds(as.integer(opt$seeds), as.integer(opt$jobs),
                 as.integer(opt$threads), opt$schedule, opt$sklearn, opt$out)
  cat(seeds_table(s), sep = "\n")
}
if (opt$part %in% c("peers", "all")) {
  p <- run_peers()
  cat(peers_table(p), sep = "\n")
}
if (opt$part == "tables") {
  for (file in list.files(results, "^seeds.*[.]csv$", full.names = TRUE)) {
    cat(seeds_table(utils::read.csv(file)), "", sep = "\n")
  }
  cat(peers_table(utils::read.csv(file.path(results, "peers.csv"))), sep = "\n")
}
