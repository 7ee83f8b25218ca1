# augment(type = "token"): the (document, term) pairs as one row per token.

# `data` with each row repeated as many times as its count (the column
# `count`, else `n`), that column dropped; data without a count column is
# one token a row already.
token_rows <- function(data) {
  column <- intersect(c("count", "n"), names(data))[1L]
  if (is.na(column)) {
    return(data)
  }
  counts <- data[[column]]
  if (!is.numeric(counts) || anyNA(counts) || any(counts < 0) ||
      any(counts != round(counts))) {
    input_error("`type = \"token\"` repeats each row of `data` by its `%s`, which must be whole numbers of at least 0.",
                column)
  }
  tokens <- data[rep.int(seq_len(nrow(data)), counts), setdiff(names(data), column),
                 drop = FALSE]
  rownames(tokens) <- NULL
  tokens
}
