# Turning the containers users hold (Matrix, base matrix, slam/tm triplets,
# long data frames) into one canonical form: a dgCMatrix of whole counts,
# documents x terms, with unique document and term names and no stored zeros.
# Every fit and every prediction goes through here, so the same corpus gives
# the same matrix (and hence the same fit) whatever container it came in.

count_matrix <- function(x, arg = "x", generate_names = TRUE) {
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
  # to fit the fitting routine's 32-bit counts.
  if (length(counts@x) > 0L && max(counts@x) > .Machine$integer.max) {
    input_error(
      "`%s` holds a count above %d (the largest integer count), after adding up repeated (document, term) entries.",
      arg, .Machine$integer.max
    )
  }
  counts
}

# The (row, column, value) entries of `x`, 0-based, before any adding up.
count_entries <- function(x, arg) {
  if (is.data.frame(x)) {
    entries_from_data_frame(x, arg)
  } else if (inherits(x, "simple_triplet_matrix")) {
    entries_from_triplet_matrix(x)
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

entries_from_base_matrix <- function(x, arg) {
  if (!is.numeric(x)) {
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
  triplets <- methods::as(
    methods::as(methods::as(x, "dMatrix"), "generalMatrix"),
    "TsparseMatrix"
  )
  list(i = triplets@i, j = triplets@j, v = triplets@x,
       nrow = nrow(triplets), ncol = ncol(triplets),
       rownames = rownames(x), colnames = colnames(x))
}

# slam's format (tm's DocumentTermMatrix is one); a tm TermDocumentMatrix
# holds terms in rows and is turned round.
entries_from_triplet_matrix <- function(x) {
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

# A long table, one row per (document, term) pair. The columns are found by
# name (a document column "doc" or "document", "term", and a count column
# "count" or "n", as tidytext writes them), or else they are the first three.
entries_from_data_frame <- function(x, arg) {
  columns <- data_frame_columns(x, arg)
  documents <- id_levels(x[[columns[1L]]], arg, "document")
  terms <- id_levels(x[[columns[2L]]], arg, "term")
  counts <- x[[columns[3L]]]
  if (!is.numeric(counts)) {
    input_error("`%s`'s count column '%s' must be numeric, not of type '%s'.",
                arg, columns[3L], typeof(counts))
  }
  list(i = documents$index, j = terms$index, v = counts,
       nrow = length(documents$names), ncol = length(terms$names),
       rownames = documents$names, colnames = terms$names)
}

data_frame_columns <- function(x, arg) {
  present <- function(candidates) {
    found <- intersect(candidates, names(x))
    if (length(found) > 0L) found[1L] else NA_character_
  }
  by_name <- c(present(c("doc", "document")), present("term"),
               present(c("count", "n")))
  if (!anyNA(by_name)) {
    return(by_name)
  }
  if (ncol(x) < 3L) {
    input_error(
      "`%s` as a data.frame needs a document, a term and a count column (named doc, term, count, or the first three); it has %d column(s).",
      arg, ncol(x)
    )
  }
  names(x)[1:3]
}

# Distinct ids in the order the user knows: a factor's levels (unused levels
# included, so a factor can name documents or terms without counts), else
# the order of first appearance.
id_levels <- function(ids, arg, what) {
  if (anyNA(ids)) {
    input_error("`%s`'s %s column holds missing (NA) ids.", arg, what)
  }
  if (is.factor(ids)) {
    return(list(index = as.integer(ids) - 1L, names = levels(ids)))
  }
  labels <- if (is.double(ids)) sprintf("%.15g", ids) else as.character(ids)
  distinct <- unique(labels)
  list(index = match(labels, distinct) - 1L, names = distinct)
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
  repeated <- unique(given[duplicated(given)])
  if (length(repeated) > 0L) {
    input_error("`%s` has repeated %s names: %s.", arg, what,
                quoted_list(repeated))
  }
  given
}

quoted_list <- function(values, at_most = 5L) {
  shown <- paste0("'", values[seq_len(min(length(values), at_most))], "'",
                  collapse = ", ")
  if (length(values) > at_most) paste0(shown, ", ...") else shown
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

# The fitting routine's input: 0-based (document, term, count) triplets in
# which every document id 0..D-1 and every term id 0..W-1 occurs, because
# the routine sizes the model by the number of distinct ids. Documents and
# terms without counts are given one zero-count triplet each; a zero count
# adds nothing to the fit.
routine_triplets <- function(counts) {
  doc_ids <- counts@i
  term_ids <- rep.int(seq_len(ncol(counts)) - 1L, diff(counts@p))
  values <- as.integer(counts@x)
  empty_docs <- setdiff(seq_len(nrow(counts)) - 1L, doc_ids)
  empty_terms <- setdiff(seq_len(ncol(counts)) - 1L, term_ids)
  list(
    doc_ids = c(doc_ids, empty_docs, rep.int(0L, length(empty_terms))),
    term_ids = c(term_ids, rep.int(0L, length(empty_docs)), empty_terms),
    counts = c(values, rep.int(0L, length(empty_docs) + length(empty_terms)))
  )
}

input_error <- function(format, ...) {
  stop(errorCondition(sprintf(format, ...),
                      class = "borvik_tane_input_error", call = NULL))
}
