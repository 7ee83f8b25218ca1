# Turning the containers users hold (Matrix, base matrix, slam/tm triplets,
# long data frames) into one canonical form: a dgCMatrix of whole counts,
# documents x terms, with unique document and term names and no stored zeros.
# Every fit and every prediction goes through here, so the same corpus gives
# the same matrix (and hence the same fit) whatever container it came in.

count_matrix <- function(x, arg = "x", generate_names = TRUE) {
  if (is_plain_dgCMatrix(x)) {
    return(canonical_dgCMatrix(x, arg, generate_names))
  }
  entries <- count_entries(x, arg)
  check_count_values(entries$v, arg)
  names <- entry_names(entries, arg, generate_names)
  counts <- Matrix::sparseMatrix(
    i = entries$i, j = entries$j, x = as.double(entries$v),
    dims = c(entries$nrow, entries$ncol), dimnames = names,
    index1 = FALSE, repr = "C"
  )
  counts <- Matrix::drop0(counts)
  # Repeated (document, term) entries were added up above; the sum, too, has
  # to keep within the counts the package takes (those of a 32-bit int).
  if (length(counts@x) > 0L && max(counts@x) > .Machine$integer.max) {
    input_error(
      "`%s` holds a count above %d (the largest integer count), after adding up repeated (document, term) entries.",
      arg, .Machine$integer.max
    )
  }
  counts
}

# A valid dgCMatrix (the form of most sparse document-term matrices) has
# sorted, unrepeated entries already: it needs its values and names checked,
# not a round trip through triplets.
is_plain_dgCMatrix <- function(x) {
  identical(class(x), structure("dgCMatrix", package = "Matrix")) &&
    isTRUE(methods::validObject(x, test = TRUE))
}

canonical_dgCMatrix <- function(x, arg, generate_names) {
  check_count_values(x@x, arg)
  x@Dimnames <- entry_names(
    list(rownames = rownames(x), colnames = colnames(x), nrow = nrow(x),
         ncol = ncol(x)),
    arg, generate_names)
  x@factors <- list()
  if (any(x@x == 0)) x <- Matrix::drop0(x)
  if (length(x@x) > 0L && max(x@x) > .Machine$integer.max) {
    input_error("`%s` holds a count above %d (the largest integer count).",
                arg, .Machine$integer.max)
  }
  x
}

# The (row, column, value) entries of `x`, 0-based, before any adding up.
count_entries <- function(x, arg) {
  if (is.data.frame(x)) {
    entries_from_data_frame(x, arg)
  } else if (inherits(x, "simple_triplet_matrix")) {
    entries_from_triplet_matrix(x, arg)
  } else if (methods::is(x, "Matrix")) {
    entries_from_Matrix(x, arg)
  } else if (is.matrix(x)) {
    entries_from_base_matrix(x, arg)
  } else {
    input_error(
      "`%s` must be a document-term matrix: a 'Matrix' sparse matrix (such as a quanteda dfm), a numeric matrix, a slam simple_triplet_matrix (such as a tm DocumentTermMatrix) or a data.frame of (document, term, count); not an object of class '%s'.",
      arg, class(x)[1L]
    )
  }
}

# Numbers, or TRUE/FALSE read as 1/0 as for a logical 'Matrix'.
entries_from_base_matrix <- function(x, arg) {
  if (!is.numeric(x) && !is.logical(x)) {
    input_error("`%s` must hold numeric counts, not values of type '%s'.",
                arg, typeof(x))
  }
  cells <- which(x != 0 | is.na(x))
  rows <- nrow(x)
  list(i = (cells - 1) %% rows, j = (cells - 1) %/% rows, v = x[cells],
       nrow = rows, ncol = ncol(x),
       rownames = rownames(x), colnames = colnames(x))
}

entries_from_Matrix <- function(x, arg) {
  if (length(dim(x)) != 2L) {
    input_error("`%s` must be a two-dimensional matrix.", arg)
  }
  # Through the general triplet form so that repeated entries of a
  # dgTMatrix are still seen one by one by the checks.
  triplets <- tryCatch(
    methods::as(methods::as(methods::as(x, "dMatrix"), "generalMatrix"),
                "TsparseMatrix"),
    error = function(e) {
      input_error("`%s`, a '%s', cannot be read as numeric counts: %s",
                  arg, class(x)[1L], conditionMessage(e))
    }
  )
  list(i = triplets@i, j = triplets@j, v = triplets@x,
       nrow = nrow(triplets), ncol = ncol(triplets),
       rownames = rownames(x), colnames = colnames(x))
}

# slam's format (tm's DocumentTermMatrix is one); a tm TermDocumentMatrix
# holds terms in rows and is turned round.
entries_from_triplet_matrix <- function(x, arg) {
  check_triplet_matrix(x, arg)
  names <- x$dimnames
  entries <- list(i = x$i - 1, j = x$j - 1, v = x$v,
                  nrow = x$nrow, ncol = x$ncol,
                  rownames = names[[1L]], colnames = names[[2L]])
  if (inherits(x, "TermDocumentMatrix")) {
    entries <- list(i = entries$j, j = entries$i, v = entries$v,
                    nrow = entries$ncol, ncol = entries$nrow,
                    rownames = entries$colnames, colnames = entries$rownames)
  }
  entries
}

# The parts of a simple_triplet_matrix that the reading relies on: anything
# else built by hand or damaged on the way is refused here, naming `arg`.
check_triplet_matrix <- function(x, arg) {
  malformed <- function(what, ...) {
    input_error("`%s` is a malformed simple_triplet_matrix: %s", arg,
                sprintf(what, ...))
  }
  parts <- c("i", "j", "v", "nrow", "ncol")
  absent <- if (is.list(x)) setdiff(parts, names(x)) else parts
  if (length(absent) > 0L) {
    malformed("it has no %s.", and_list(paste0("'", absent, "'")))
  }
  for (size in c("nrow", "ncol")) {
    value <- x[[size]]
    if (!is_number(value) || value < 0 || value != round(value) ||
        value > .Machine$integer.max) {
      malformed("'%s' must be a single whole number of at least 0, not %s.",
                size, shown_value(value))
    }
  }
  for (index in list(c("i", "nrow"), c("j", "ncol"))) {
    ids <- x[[index[1L]]]
    if (!is.numeric(ids) || length(ids) != length(x$v) || anyNA(ids) ||
        any(ids < 1 | ids > x[[index[2L]]] | ids != round(ids))) {
      malformed("'%s' must hold one whole number between 1 and %s = %s for each of the %d values in 'v'.",
                index[1L], index[2L], format(x[[index[2L]]]), length(x$v))
    }
  }
  names <- x$dimnames
  if (!is.null(names)) {
    if (!is.list(names) || length(names) != 2L) {
      malformed("'dimnames' must be NULL or a list of two name vectors.")
    }
    for (side in 1:2) {
      expected <- x[[c("nrow", "ncol")[side]]]
      if (!is.null(names[[side]]) && length(names[[side]]) != expected) {
        malformed("it has %d %s names for %s %s.", length(names[[side]]),
                  c("row", "column")[side], format(expected),
                  c("rows", "columns")[side])
      }
    }
  }
}

check_count_values <- function(v, arg) {
  if (!is.numeric(v) && !is.logical(v)) {
    input_error("`%s` must hold numeric counts, not values of type '%s'.",
                arg, typeof(v))
  }
  if (anyNA(v)) {
    input_error("`%s` holds missing (NA) counts.", arg)
  }
  if (any(v < 0)) {
    input_error("`%s` holds negative counts.", arg)
  }
  if (any(!is.finite(v) | v != round(v))) {
    input_error("`%s` holds counts that are not finite whole numbers.", arg)
  }
  invisible(v)
}

# Document and term names: the given ones, checked to be usable as keys, or
# (if `generate`) doc1, doc2, ... and term1, term2, ... when there are none.
entry_names <- function(entries, arg, generate) {
  list(
    usable_names(entries$rownames, entries$nrow, "doc", arg, "document (row)",
                 generate),
    usable_names(entries$colnames, entries$ncol, "term", arg, "term (column)",
                 generate)
  )
}

usable_names <- function(given, n, prefix, arg, what, generate) {
  if (is.null(given)) {
    if (!generate) return(NULL)
    return(if (n > 0L) paste0(prefix, seq_len(n)) else character())
  }
  given <- as.character(given)
  if (anyNA(given)) {
    input_error("`%s` has missing (NA) %s names.", arg, what)
  }
  empty <- which(given == "")
  if (length(empty) > 0L) {
    input_error(
      "`%s` has %d empty (\"\") %s name(s), at position(s) %s: name every one (or drop it).",
      arg, length(empty), what, paste(utils::head(empty, 5L), collapse = ", ")
    )
  }
  repeated <- unique(given[duplicated(given)])
  if (length(repeated) > 0L) {
    input_error("`%s` has repeated %s names: %s.", arg, what,
                quoted_list(repeated))
  }
  given
}

# The corpus a fit needs: at least one document, one term and one word.
check_corpus_not_empty <- function(counts, arg = "x") {
  if (nrow(counts) == 0L) {
    input_error("`%s` is an empty corpus: it has no documents.", arg)
  }
  if (ncol(counts) == 0L) {
    input_error("`%s` is an empty corpus: it has no terms.", arg)
  }
  if (length(counts@x) == 0L) {
    input_error("`%s` is an empty corpus: all its counts are zero.", arg)
  }
  invisible(counts)
}

# The documents of a fit in compressed rows, as lda_fit() takes them:
# document d's entries are doc_start[d] + 1 .. doc_start[d + 1] of the
# 0-based term_ids and the counts, in increasing term order. The transpose
# of the dgCMatrix holds exactly that: its columns are the documents.
fit_rows <- function(counts) {
  by_document <- Matrix::t(counts)
  list(doc_start = by_document@p, term_ids = by_document@i,
       counts = by_document@x)
}
