# Speed-up of borvik.tane's fit against its thread count, one line per
# corpus: the median over the rounds of (1-thread time / n-thread time) of
# the same round, with its [min, max] as a bar, and the ideal n beside it.
#
# Usage: Rscript speedup.R SPEEDUP_CSV OUT_PNG   (bench/py/report.py writes
# the CSV from the thread sweep)

args <- commandArgs(trailingOnly = TRUE)
d <- utils::read.csv(args[[1]])
corpora <- unique(d$corpus)
colours <- c("#1b6ca8", "#d1495b", "#2e8b57", "#8c564b")[seq_along(corpora)]

grDevices::png(args[[2]], width = 900, height = 600, res = 110,
               type = "cairo")
top <- max(d$threads, d$speedup_max)
graphics::par(mar = c(4.5, 4.5, 2.5, 1))
graphics::plot(NA, xlim = c(1, max(d$threads)), ylim = c(1, top), log = "xy",
               xlab = "threads", ylab = "speed-up over 1 thread",
               main = "borvik.tane: fit time at 1 thread / at n threads",
               axes = FALSE)
graphics::axis(1, at = sort(unique(d$threads)))
graphics::axis(2, at = c(1, 2, 4, 8, 16)[c(1, 2, 4, 8, 16) <= top * 1.01])
graphics::box()
graphics::lines(c(1, max(d$threads)), c(1, max(d$threads)), lty = 3,
                col = "grey40")
for (i in seq_along(corpora)) {
  x <- d[d$corpus == corpora[[i]], ]
  x <- x[order(x$threads), ]
  graphics::lines(x$threads, x$speedup, type = "b", pch = 19,
                  col = colours[[i]], lwd = 2)
  graphics::arrows(x$threads, x$speedup_min, x$threads, x$speedup_max,
                   angle = 90, code = 3, length = 0.04, col = colours[[i]])
}
graphics::legend("topleft", bty = "n", lwd = c(rep(2, length(corpora)), 1),
                 lty = c(rep(1, length(corpora)), 3),
                 col = c(colours, "grey40"),
                 legend = c(sprintf("%s, K = %d", corpora,
                                    d$topics[match(corpora, d$corpus)]),
                            "ideal (n)"))
invisible(grDevices::dev.off())
