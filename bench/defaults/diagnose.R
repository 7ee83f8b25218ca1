# Where the collapsed default's topics fall short of seededlda's: one fit's
# topics kept whole, then topic by topic side by side.
#   Rscript bench/defaults/diagnose.R part=fit tool=ours|seededlda corpus=NAME
#                                     seed=S [candidate=NAME] [threads=N]
#   Rscript bench/defaults/diagnose.R part=report corpus=NAME [seeds=1,2]
#                                     [candidate=NAME] [out=FILE]
# `fit` keeps the topics x terms matrix and the documents' proportions of
# one fit at k = 20 (cache/diagnose/<tool>-<corpus>-s<seed>.rds; ours are
# fit.R's candidates, the default when none is named). `report` prints, per
# fit, each topic's share of the words, its NPMI, the median document
# frequency of its top 10 terms, how many pairs of them no document holds
# together (each such pair counts -1 in the NPMI) and the terms, sorted by
# NPMI; then a summary per fit: the topics below 0.05 NPMI and their share
# of the words, the largest and smallest topic's share, the median document
# frequency of the top terms, the share of top terms in under 100
# documents, the pairs never together and the topics
# holding them, the mean NPMI of the 5 lowest topics and of the other 15,
# and how many topics have a match (5 of 10 top terms) in the other tool's
# fits (mean over them). With out=FILE the summary rows go to a CSV.
here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "experiment_setup.R"))
source(file.path(here, "candidates.R"))
opt <- experiment_args(list(part = "report", tool = "ours", corpus = NULL, seed = "1",
                            seeds = "1,2", candidate = "defaults", threads = "2",
                            out = NULL))
part <- opt$part
k <- 20L
corpus <- readRDS(file.path(here, "cache", "panel", paste0(opt$corpus, ".rds")))
x <- corpus$x
store <- file.path(here, "cache", "diagnose")
dir.create(store, recursive = TRUE, showWarnings = FALSE)
label <- function(tool, candidate) if (tool == "ours") candidate else tool
path <- function(tool, seed, candidate = opt$candidate) {
  file.path(store, sprintf("%s-%s-s%s.rds", label(tool, candidate), opt$corpus, seed))
}

if (part == "fit") {
  seed <- as.integer(opt$seed)
  if (opt$tool == "seededlda") {
    quanteda::quanteda_options(threads = 1)
    set.seed(seed)
    f <- seededlda::textmodel_lda(quanteda::as.dfm(x), k = k)
    kept <- list(topic_word = as.matrix(f$phi), doc_topic = as.matrix(f$theta))
  } else {
    set.seed(seed)
    f <- suppressWarnings(do.call(lda_online, c(list(x, k = k, threads = as.integer(opt$threads)),
                                                candidate_options(opt$candidate, k))))
    kept <- list(topic_word = f$topic_word, doc_topic = f$doc_topic,
                 alpha = f$settings$alpha_topics %||% f$settings$alpha)
  }
  saveRDS(kept, path(opt$tool, seed))
  quit(save = "no")
}

doc_freq <- colSums(x > 0)
words <- Matrix::rowSums(x)
# Pairs of a topic's top terms found in no document together (each -1).
never_together <- function(t) {
  together <- Matrix::crossprod(x[, t] > 0)
  sum(together[upper.tri(together)] == 0)
}
describe <- function(kept) {
  fit <- fit_like(kept$topic_word, x)
  top <- terms(fit, 10)
  share <- colSums(kept$doc_topic * words) / sum(words)
  data.frame(share = share, npmi = borvik.tane::coherence(fit, x, n = 10),
             median_df = apply(top, 2, function(t) stats::median(doc_freq[t])),
             never = apply(top, 2, never_together),
             rare = apply(top, 2, function(t) sum(doc_freq[t] < 100)),
             top = apply(top, 2, paste, collapse = " "), stringsAsFactors = FALSE)
}
matched <- function(a, b) {
  sum(vapply(strsplit(a$top, " "), function(t) {
    any(vapply(strsplit(b$top, " "), function(u) length(intersect(t, u)) >= 5, NA))
  }, NA))
}
seeds <- strsplit(opt$seeds, ",", fixed = TRUE)[[1]]
tools <- c(opt$candidate, "seededlda")
described <- list()
for (tool in tools) for (seed in seeds) {
  file <- path(if (tool == "seededlda") "seededlda" else "ours", seed, tool)
  if (!file.exists(file)) next
  d <- describe(readRDS(file))
  d <- d[order(d$npmi), ]
  described[[paste(tool, seed)]] <- d
  cat(sprintf("\n## %s, %s, seed %s: NPMI %.4f\n", opt$corpus, tool, seed, mean(d$npmi)))
  cat(sprintf("%5.1f%% %7.3f %5.0f %2d  %s\n", 100 * d$share, d$npmi, d$median_df, d$never, d$top),
      sep = "")
}
summary <- do.call(rbind, lapply(names(described), function(name) {
  d <- described[[name]]
  parts <- strsplit(name, " ")[[1]]
  other <- described[!startsWith(names(described), paste0(parts[1], " "))]
  data.frame(corpus = opt$corpus, tool = parts[1], seed = parts[2], npmi = mean(d$npmi),
             npmi_sorted = paste(sprintf("%.3f", sort(d$npmi)), collapse = " "),
             low_topics = sum(d$npmi < 0.05), low_share = sum(d$share[d$npmi < 0.05]),
             largest_share = max(d$share), smallest_share = min(d$share),
             median_df = stats::median(d$median_df), rare_share = sum(d$rare) / (10 * nrow(d)),
             never_pairs = sum(d$never),
             never_topics = sum(d$never > 0),
             bottom5 = mean(sort(d$npmi)[1:5]), top15 = mean(sort(d$npmi)[6:20]),
             matched_in_other = if (length(other)) mean(vapply(other, matched, 0, a = d)) else NA)
}))
cat("\n")
print(summary[setdiff(names(summary), "npmi_sorted")], digits = 3)
for (i in seq_len(nrow(summary))) {
  cat(sprintf("%s %s s%s sorted NPMI: %s\n", summary$corpus[i], summary$tool[i],
              summary$seed[i], summary$npmi_sorted[i]))
}
if (!is.null(opt$out)) utils::write.csv(summary, opt$out, row.names = FALSE)
