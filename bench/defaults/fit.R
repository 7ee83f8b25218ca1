# One fit of the panel, timed and scored; a row for results/panel.csv.
#
# Usage (from the repository root):
#   Rscript bench/defaults/fit.R tool=TOOL corpus=NAME k=K seed=S
#                                [candidate=NAME] [threads=N]
#
#   tool       gibbs     topicmodels' LDA(method = "Gibbs"), 2000
#                        iterations, its priors (alpha = 50/k, delta = 0.1)
#              vem       topicmodels' LDA(method = "VEM"), alpha estimated
#                        (its default), its other defaults
#              seededlda seededlda's textmodel_lda(x, k), its defaults
#                        (2000 iterations, alpha = 0.5, beta = 0.1)
#              warplda   text2vec's LDA$new(n_topics = k, doc_topic_prior =
#                        0.1, topic_word_prior = 0.01)$fit_transform(x,
#                        n_iter = 1000, convergence_tol = 0.001,
#                        n_check_convergence = 25), as its vignette
#              warplda1000  the same without the early stop
#                        (convergence_tol = -1): all 1000 iterations
#              ours      lda_online() with the candidate's options
#                        (candidates.R), on `threads` threads
#   corpus     a corpus prepared by panel.R
# The peers run on one thread. Every tool fits the whole corpus and is
# scored by evaluate.R; the time is the fitting call alone. For this
# package a second fit, of the corpus less its held-out 10%, gives the
# held-out perplexity (perplexity(), document completion, seed 1); the
# peers' is left NA. The libraries come from PANEL_LIBS (see below).
# Writes bench/defaults/cache/fits/<id>.rds (a one-row data frame) and
# skips a fit whose file exists.

args <- commandArgs(trailingOnly = TRUE)
opt <- list(tool = NULL, corpus = NULL, k = NULL, seed = NULL,
            candidate = "defaults", threads = "1")
for (a in args) {
  kv <- strsplit(a, "=", fixed = TRUE)[[1]]
  if (length(kv) != 2L || !kv[1] %in% names(opt)) stop("bad argument: ", a)
  opt[[kv[1]]] <- kv[2]
}
# The package's build and the peers' library first: PANEL_LIBS, a list
# separated by ":".
.libPaths(c(strsplit(Sys.getenv("PANEL_LIBS"),
                     ":", fixed = TRUE)[[1]], .libPaths()))
Sys.setenv(OPENBLAS_NUM_THREADS = "1", MKL_NUM_THREADS = "1")
suppressPackageStartupMessages({
  library(Matrix)
  library(borvik.tane)
})
here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "evaluate.R"))
source(file.path(here, "candidates.R"))

k <- as.integer(opt$k)
seed <- as.integer(opt$seed)
threads <- as.integer(opt$threads)
label <- if (opt$tool == "ours") opt$candidate else opt$tool
id <- sprintf("%s-%s-k%d-s%d", label, opt$corpus, k, seed)
out <- file.path(here, "cache", "fits", paste0(id, ".rds"))
dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
if (file.exists(out)) quit(save = "no")
corpus <- readRDS(file.path(here, "cache", "panel", paste0(opt$corpus, ".rds")))
x <- corpus$x

timed <- function(expr) {
  started <- proc.time()[["elapsed"]]
  value <- expr
  list(value = value, seconds = proc.time()[["elapsed"]] - started)
}

as_triplets <- function(x) {
  t <- as(x, "TsparseMatrix")
  slam::simple_triplet_matrix(t@i + 1L, t@j + 1L, t@x, nrow(x), ncol(x),
                              dimnames = dimnames(x))
}

# Each peer: the fit, then its topic-word matrix and topic proportions.
peers <- list(
  gibbs = function(x) {
    dtm <- as_triplets(x)
    f <- timed(topicmodels::LDA(dtm, k = k, method = "Gibbs",
                                control = list(seed = seed, iter = 2000)))
    c(f, list(topic_word = exp(f$value@beta), doc_topic = f$value@gamma))
  },
  vem = function(x) {
    dtm <- as_triplets(x)
    f <- timed(topicmodels::LDA(dtm, k = k, method = "VEM",
                                control = list(seed = seed)))
    c(f, list(topic_word = exp(f$value@beta), doc_topic = f$value@gamma))
  },
  seededlda = function(x) {
    quanteda::quanteda_options(threads = 1)
    dfm <- quanteda::as.dfm(x)
    set.seed(seed)
    f <- timed(seededlda::textmodel_lda(dfm, k = k))
    c(f, list(topic_word = as.matrix(f$value$phi),
              doc_topic = as.matrix(f$value$theta)))
  },
  warplda = function(x, tol = 0.001) {
    set.seed(seed)
    model <- text2vec::LDA$new(n_topics = k, doc_topic_prior = 0.1,
                               topic_word_prior = 0.01)
    f <- timed(model$fit_transform(x, n_iter = 1000, convergence_tol = tol,
                                   n_check_convergence = 25,
                                   progressbar = FALSE))
    doc_topic <- f$value / rowSums(f$value)
    c(f, list(topic_word = model$topic_word_distribution, doc_topic = doc_topic))
  },
  warplda1000 = function(x) peers$warplda(x, tol = -1),
  ours = function(x) {
    options <- candidate_options(opt$candidate, k)
    candidate_internals(opt$candidate)
    fit_ours <- function(x) {
      set.seed(seed)
      suppressWarnings(do.call(lda_online,
                               c(list(x, k = k, threads = threads), options)))
    }
    f <- timed(fit_ours(x))
    train <- fit_ours(x[-corpus$held_out, ])
    perplexity <- perplexity(train, x[corpus$held_out, ], seed = 1,
                             threads = threads)
    c(f, list(topic_word = f$value$topic_word, doc_topic = f$value$doc_topic,
              perplexity = perplexity, schedule = f$value$settings$schedule))
  }
)

f <- peers[[opt$tool]](x)
row <- cbind(
  data.frame(corpus = opt$corpus, k = k, tool = opt$tool, candidate = label,
             seed = seed, threads = threads, seconds = f$seconds),
  score_topics(f$topic_word, f$doc_topic, x),
  data.frame(perplexity = if (is.null(f$perplexity)) NA_real_ else f$perplexity,
             schedule = if (is.null(f$schedule)) NA_character_ else f$schedule))
saveRDS(row, out)
cat(sprintf("%s: %.1f s, NPMI %.3f, diversity %.2f, dead %d, duplicates %d\n",
            id, row$seconds, row$npmi, row$diversity, row$dead, row$duplicates))
