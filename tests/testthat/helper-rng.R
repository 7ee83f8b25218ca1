# Mersenne-Twister states whose uniform draws at chosen moments are exactly
# 0.5. R's generator returns temper(word) / 2^32; untempering 2^31 gives the
# word that yields 0.5. The draws before that moment read earlier words only,
# so the word can be planted without changing them.

hex_bits <- function(hex) {
  digits <- strtoi(strsplit(hex, "")[[1]], 16L)
  bits <- unlist(lapply(rev(digits), function(v) as.logical(bitwAnd(v, c(1L, 2L, 4L, 8L)))))
  bits
}

untemper_bits <- function(y) {
  # Inverse of the four tempering steps, last first; bit 1 is the least
  # significant.
  undo_right <- function(y, s) {
    x <- y
    for (i in 32:1) if (i + s <= 32) x[i] <- xor(y[i], x[i + s])
    x
  }
  undo_left <- function(y, s, mask) {
    x <- y
    for (i in 1:32) if (i - s >= 1) x[i] <- xor(y[i], mask[i] && x[i - s])
    x
  }
  x <- undo_right(y, 18)
  x <- undo_left(x, 15, hex_bits("efc60000"))
  x <- undo_left(x, 7, hex_bits("9d2c5680"))
  undo_right(x, 11)
}

half_word <- function() {
  bits <- untemper_bits(as.logical(intToBits(NA_integer_)))  # 0x80000000
  packBits(as.integer(bits), type = "integer")
}

# A .Random.seed under which the uniform draw of every pass is 0.5, for a fit
# with num_topics K over W terms and D documents.
seed_with_half_uniforms <- function(K, W, D, passes, base_seed = 20261222) {
  set.seed(base_seed)
  state <- get(".Random.seed", envir = globalenv())
  state[2] <- 1L  # the next output reads word 1: no refill in between
  word <- half_word()
  for (p in seq_len(passes)) {
    position <- with_seed_state(state, {
      rgamma(K * W, 100, scale = 0.01)
      for (q in seq_len(p - 1)) {
        runif(1)
        rgamma(2 * D * K, 100, scale = 0.01)
      }
      get(".Random.seed", envir = globalenv())[2]
    })
    stopifnot(position < 624L)
    state[position + 3L] <- word
  }
  state
}

# The draws a fit makes, replayed at R level: K * W gammas, then per pass one
# uniform and 2 * D * K gammas (a minibatch's redrawn rows, then each of its
# documents' start values). With `until`, the gammas of the passes are drawn
# one at a time, and the replay stops with TRUE as soon as .Random.seed equals
# `until`; it returns FALSE if that never happens.
replay_fit_draws <- function(K, W, D, passes, until = NULL) {
  rgamma(K * W, 100, scale = 0.01)
  for (p in seq_len(passes)) {
    runif(1)
    if (is.null(until)) {
      rgamma(2 * D * K, 100, scale = 0.01)
      next
    }
    for (i in seq_len(2 * D * K)) {
      rgamma(1, 100, scale = 0.01)
      if (identical(get(".Random.seed", envir = globalenv()), until)) return(TRUE)
    }
  }
  if (is.null(until)) invisible() else FALSE
}

# After an interrupt, the generator must have advanced by a prefix of the
# fit's draws that ends among the gammas of a pass (the interrupt is checked
# in the per-document loop): is `end` the state reached from `start` by such
# a prefix of a fit of these sizes?
is_prefix_of_fit_draws <- function(start, end, K, W, D, passes) {
  with_seed_state(start, replay_fit_draws(K, W, D, passes, until = end))
}
