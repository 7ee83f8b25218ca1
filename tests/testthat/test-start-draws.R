# The fits' start values, drawn in bulk with R's generator replicated
# (src/start_draws.h): R's rgamma(n, 100, 100) bit for bit, R's generator
# left where R would leave it, the replica checked against R on states that
# reach every branch of R's algorithm, and R's own draws under every other
# generator.

start_draws <- borvik.tane:::start_draws
native_engine <- borvik.tane:::native_engine
replica <- borvik.tane:::start_draws_replica

# Draws both ways from one state: list(values, seed) of each.
both_ways <- function(state, n) {
  by_r <- with_seed_state(state, list(values = rgamma(n, 100, 100), seed = .Random.seed))
  ours <- with_seed_state(state, list(values = start_draws(n), seed = .Random.seed))
  list(by_r = by_r, ours = ours)
}

test_that("the start values are R's rgamma(n, 100, 100) and leave R's state as R would", {
  states <- list()
  for (s in c(1, 20261226, -7)) {
    set.seed(s)
    states[[paste("set.seed", s)]] <- .Random.seed            # mti 624: a refill first
    runif(301)
    states[[paste("mid-block", s)]] <- .Random.seed           # mti 301
  }
  edge <- states[["set.seed 1"]]
  edge[2] <- 623L                                             # one word, then a refill
  states[["mti 623"]] <- edge
  edge[2] <- 625L                                             # R seeds its words with 4357
  states[["mti 625"]] <- edge
  sizes <- c(0, 1, 3, 4, 5, 23, 624, 4095, 4096, 4097, 1e5)
  for (name in names(states)) {
    for (n in sizes) {
      before <- replica("status")$native_values
      d <- both_ways(states[[name]], n)
      expect_identical(d$ours, d$by_r, info = paste(name, "n", n))
      if (n > 4) {
        # Beyond the first draws of a hand-over, made both ways.
        expect_gt(replica("status")$native_values, before)
      }
    }
  }
  d <- both_ways(states[["set.seed 1"]], 2e6)
  expect_identical(d$ours, d$by_r)
  expect_identical(replica("status")$status, "on")
})

test_that("drawn over a team, the start values are still R's, R's state left as R would", {
  # Shared draws: the team works out the draw that would start at every word
  # ahead, in groups of 64 refills (39,936 words), R's thread walks from one
  # draw's start to the next. Sizes around the groups' ends, from states at
  # and between refills.
  shared_both_ways <- function(state, n, threads) {
    by_r <- with_seed_state(state, list(values = rgamma(n, 100, 100), seed = .Random.seed))
    ours <- with_seed_state(state, list(values = start_draws(n, threads, shared = TRUE),
                                        seed = .Random.seed))
    list(by_r = by_r, ours = ours)
  }
  states <- list()
  set.seed(5)
  states[["set.seed"]] <- .Random.seed                        # mti 624
  runif(17)
  states[["mid-block"]] <- .Random.seed
  edge <- states[["set.seed"]]
  edge[2] <- 625L                                             # seeded with 4357 first
  states[["mti 625"]] <- edge
  # The words of the self-check's planted states (a word of 0, then 1: the
  # normal's far tail; a first uniform just below 0.5 and a second just
  # below 1: p rounded to 0.5, t = 0), put where the first shared draw
  # starts: after the hand-over's four draws, which R makes.
  fixtures <- replica("fixtures")
  for (f in c(2, 3)) {
    planted <- states[["mid-block"]]
    at <- with_seed_state(planted, {
      rgamma(4, 100, 100)
      .Random.seed[2]
    })
    planted[at + 3:4] <- fixtures[[f]]$seed[4:5]              # mt[at], mt[at + 1]
    states[[paste("planted", f)]] <- planted
  }
  sizes <- c(5, 1000, 2 * 39936 + 7, 2e5)
  for (name in names(states)) {
    for (n in sizes) {
      for (threads in 1:3) {
        before <- replica("status")$shared_values
        d <- shared_both_ways(states[[name]], n, threads)
        expect_identical(d$ours, d$by_r, info = paste(name, "n", n, "threads", threads))
        expect_gt(replica("status")$shared_values, before)
      }
    }
  }
  # As a fit draws its start: shared from 65,536 values on 3 or more threads.
  for (threads in c(2, 3, 8)) {
    before <- replica("status")$shared_values
    d <- list(by_r = with_seed_state(states[["set.seed"]], list(rgamma(2e6, 100, 100), .Random.seed)),
              ours = with_seed_state(states[["set.seed"]], list(start_draws(2e6, threads), .Random.seed)))
    expect_identical(d$ours, d$by_r, info = paste("threads", threads))
    shared <- replica("status")$shared_values > before
    expect_identical(shared, min(threads, native_engine()$cores) >= 3, info = paste("threads", threads))
  }
})

test_that("the self-check's states are set.seed()'s, and reach every branch of the draw", {
  for (s in c(0L, 1L, 7L, 20261226L, -123456789L)) {
    set.seed(s, kind = "Mersenne-Twister", normal.kind = "Inversion", sample.kind = "Rejection")
    expect_identical(replica("seeded", s), .Random.seed, info = s)
  }
  fixtures <- replica("fixtures")
  branches <- Reduce(`+`, lapply(fixtures, `[[`, "branches"))
  # Every branch taken at least once in the replica's draws from these
  # states: the refill, a word of 0, a normal's p rounded up to 0.5 (where
  # the bulk draws' guess of t's sign fails), qnorm's three ranges, the four
  # ways out of R's steps 2 to 7, and steps 8 to 11 with every rejection
  # and both ways of exp_rand().
  expect_true(all(branches > 0), info = paste(names(branches)[branches == 0], collapse = " "))
  for (f in fixtures) {
    d <- both_ways(f$seed, f$draws)
    expect_identical(d$ours, d$by_r)
  }
})

test_that("other generators and normal kinds get R's own draws", {
  old <- RNGkind()
  on.exit(do.call(RNGkind, as.list(old)), add = TRUE)
  kinds <- list(
    list(kind = "Wichmann-Hill", native = FALSE),
    list(kind = "Marsaglia-Multicarry", native = FALSE),
    list(kind = "Knuth-TAOCP-2002", native = FALSE),
    list(kind = "L'Ecuyer-CMRG", native = FALSE),
    list(normal.kind = "Box-Muller", native = FALSE),
    list(normal.kind = "Kinderman-Ramage", native = FALSE),
    list(normal.kind = "Ahrens-Dieter", native = FALSE),
    list(sample.kind = "Rounding", native = TRUE))
  for (k in kinds) {
    RNGkind("Mersenne-Twister", "Inversion", "Rejection")
    suppressWarnings(do.call(RNGkind, k[setdiff(names(k), "native")]))
    set.seed(3)
    state <- .Random.seed
    before <- replica("status")$native_values
    d <- both_ways(state, 5000)
    info <- paste(unlist(k), collapse = " ")
    expect_identical(d$ours, d$by_r, info = info)
    expect_identical(replica("status")$native_values > before, k$native, info = info)
  }
})

test_that("fits under other generators give the registered routine's bits", {
  old <- RNGkind()
  on.exit(do.call(RNGkind, as.list(old)), add = TRUE)
  corpus <- fixture_corpus()
  settings <- list(num_topics = 3L, num_passes = 2L, batch_size = 3L,
                   max_iter = 20L, tau0 = 1, kappa = 0.7, eta = 0.1, alpha = 0.3)
  fit_and_seed <- function(fit, ...) {
    set.seed(11)
    result <- do.call(fit, c(corpus, settings, list(...)))
    list(fit = result, seed = .Random.seed)
  }
  for (k in list(list(kind = "Wichmann-Hill"), list(normal.kind = "Box-Muller"),
                 list(kind = "Mersenne-Twister", normal.kind = "Inversion"))) {
    do.call(RNGkind, k)
    routine <- fit_and_seed(borvik.tane:::lda_online_routine)
    for (threads in c(1L, 2L)) {
      expect_identical(fit_and_seed(threaded_fit, threads = threads), routine,
                       info = paste(unlist(k), "threads", threads))
    }
  }
})

test_that("a replica that differs from R is switched off, and R's draws are used", {
  skip_on_cran()
  # In a fresh process: the switch lasts for the session.
  script <- tempfile(fileext = ".R")
  result <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, result)), add = TRUE)
  writeLines(c(
    "replica <- borvik.tane:::start_draws_replica",
    "set.seed(1); by_r <- list(rgamma(1000, 100, 100), .Random.seed)",
    "set.seed(1); invisible(borvik.tane:::start_draws(10))",
    "first <- replica('status')",
    "replica('spoil')",
    "set.seed(1); ours <- list(borvik.tane:::start_draws(1000), .Random.seed)",
    "after <- replica('status')",
    "set.seed(1); again <- list(borvik.tane:::start_draws(1000), .Random.seed)",
    sprintf("saveRDS(list(by_r = by_r, ours = ours, again = again, first = first, after = after, last = replica('status')), '%s')",
            result)), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    env = paste0("R_LIBS=", shQuote(libs)), stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  r <- readRDS(result)
  expect_identical(r$first$status, "on")
  expect_identical(r$after$status, "off")
  expect_identical(r$ours, r$by_r)
  expect_identical(r$again, r$by_r)
  expect_identical(r$last$native_values, r$first$native_values)
})
