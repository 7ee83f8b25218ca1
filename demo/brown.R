# Topics of the Brown corpus: fit with the defaults, score on held-out
# passages, print, and draw the topics and a search over k to PNG files.
#   demo("brown", package = "borvik.tane", ask = FALSE)
# The PNGs are written to the working directory: brown-topics.png (or where
# the environment variable BORVIK_TANE_PNG says) and, beside it,
# brown-search-k.png.
library(borvik.tane)

# 4,019 passages of about 250 words cut from the 500 texts of the Brown
# corpus (fifteen genres). The stop words are already out: the Snowball and
# SMART English lists ("will", "said", "one", "can", "may", ...) and 33
# words frequent in every genre (see ?brown_dtm).
dim(brown_dtm)

# A random 10% of the passages, seeded, is held out for the perplexity. The
# passages of one text share its subject, so these are new passages of
# texts the fit has seen; ?brown_dtm shows how to hold out whole texts.
set.seed(2026)
held_out <- sort(sample(nrow(brown_dtm), round(0.1 * nrow(brown_dtm))))
train <- brown_dtm[-held_out, ]
test <- brown_dtm[held_out, ]

# The defaults, as given: only k. For 3,617 passages the online schedule
# (minibatches of 128) would make only 290 updates in its 10 passes, so
# schedule = "auto" picks the batch schedule, and for a corpus in memory
# fitted in one batch method = "auto" picks the collapsed variational
# sweeps: 400 sweeps over all passages, priors alpha = 0.5, eta = 0.1.
# fit$settings records what was used (method = "vb" asks for the
# variational fit instead).
fit <- lda_online(train, k = 12)
str(fit$settings)
print(fit, n = 10)

# Terms ranked by relevance (probability mixed with lift) read better than
# raw probability, which favours words common to every topic.
terms(fit, n = 8, lambda = 0.6)

# Held-out perplexity by document completion (half of each passage's words
# infer its topics, the other half is scored), and the topics' mean NPMI
# coherence against the whole corpus.
perplexity(fit, test)
mean(coherence(fit, brown_dtm))

# Which genre leans on which topic: each genre's mean topic proportions.
round(apply(fit$doc_topic, 2, function(p) {
  tapply(p, brown_genre[-held_out], mean)
}), 2)

png_file <- Sys.getenv("BORVIK_TANE_PNG", "brown-topics.png")
grDevices::png(png_file, width = 1800, height = 1400, res = 150)
plot(fit, n = 8)  # bars in order of probability, the most probable on top
invisible(grDevices::dev.off())
cat("Wrote", normalizePath(png_file), "\n")

# How the scores move with k: search_k() draws its own random 10% of the
# passages to hold out, fits each k three times (three seeds) with the
# defaults on the other 90% and scores every fit on the same held-out
# passages: each score's mean and spread, and how stable the topics are
# from seed to seed.
set.seed(2026)
found <- search_k(brown_dtm, k = c(4, 8, 12, 20, 30))
found
curve_file <- file.path(dirname(png_file), "brown-search-k.png")
grDevices::png(curve_file, width = 1800, height = 1000, res = 150)
plot(found)
invisible(grDevices::dev.off())
cat("Wrote", normalizePath(curve_file), "\n")
