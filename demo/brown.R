# Topics of the Brown corpus: fit, print, and draw them to a PNG.
#   demo("brown", package = "borvik.tane", ask = FALSE)
# The PNG is written to the working directory, or where the environment
# variable BORVIK_TANE_PNG says.
library(borvik.tane)

# 500 texts of fifteen genres, stop words removed.
dim(brown_dtm)

# 500 long texts make few minibatches: more passes, a quickly decaying step
# (tau0 = 1, kappa = 0.5) and sparse priors keep every topic in use.
set.seed(2026)
fit <- lda_online(brown_dtm, k = 12, passes = 15, batch_size = 100,
                  tau0 = 1, kappa = 0.5, alpha = 0.1, eta = 0.01)
print(fit, n = 10)

# Terms ranked by relevance (probability mixed with lift) read better than
# raw probability, which favours words common to every topic.
terms(fit, n = 8, lambda = 0.6)

# Which genre leans on which topic: each genre's mean topic proportions.
round(apply(fit$doc_topic, 2, function(p) tapply(p, brown_genre, mean)), 2)

png_file <- Sys.getenv("BORVIK_TANE_PNG", "brown-topics.png")
grDevices::png(png_file, width = 1800, height = 1400, res = 150)
plot(fit, n = 8, lambda = 0.6)
invisible(grDevices::dev.off())
cat("Wrote", normalizePath(png_file), "\n")
