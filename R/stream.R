# Streams of documents: a list of chunks, a character vector of .rds paths
# (one chunk each) or a function(i) giving chunk i and NULL past the last.
# A fit holds one chunk at a time; each pass reads the stream again.

is_stream <- function(x) {
  is.function(x) || (is.character(x) && is.null(dim(x))) ||
    (is.list(x) && !is.data.frame(x) && !inherits(x, "simple_triplet_matrix"))
}

# A source the fit reads from: `kind` is "data" (one in-memory corpus,
# fitted as one chunk), "list", "paths" or "function"; `n` the number of
# chunks, NA for a function until a pass has reached its end. `checked`:
# x is data that count_matrix() and check_corpus_not_empty() have made
# already, which read_chunk() then gives as it is.
chunk_source <- function(x, arg, checked = FALSE) {
  check_not_text(x, arg)
  if (is.function(x)) {
    return(list(kind = "function", x = x, n = NA_integer_, arg = arg))
  }
  if (is.character(x) && is.null(dim(x))) {
    if (length(x) == 0L || anyNA(x)) {
      input_error("`%s`, a stream of .rds files, must be paths without NA, and at least one.", arg)
    }
    return(list(kind = "paths", x = x, n = length(x), arg = arg))
  }
  if (is_stream(x)) {
    if (length(x) == 0L) {
      input_error("`%s` is an empty stream: a list of no chunks.", arg)
    }
    return(list(kind = "list", x = x, n = length(x), arg = arg))
  }
  list(kind = "data", x = x, n = 1L, arg = arg, checked = checked)
}

# Texts and tokens are not counts: refused, saying what was given and how
# to count it. A character vector is a stream of .rds paths unless none of
# its strings ends in .rds or names an existing file.
check_not_text <- function(x, arg) {
  given <- if (inherits(x, "tokens")) {
    "a quanteda `tokens` object"
  } else if (is.list(x) && !is.data.frame(x) && length(x) > 0L &&
             all(vapply(x, is.character, logical(1)))) {
    "a list of character vectors (tokens)"
  } else if (is.character(x) && is.null(dim(x)) && length(x) > 0L &&
             !anyNA(x) && !any(grepl("[.]rds$", x, ignore.case = TRUE)) &&
             !any(file.exists(x))) {
    sprintf("a character vector of %d text%s", length(x),
            if (length(x) == 1L) "" else "s")
  }
  if (is.null(given)) return(invisible())
  input_error(
    "`%s` is %s, not counts: make a document-term matrix first, with quanteda::dfm() (of quanteda::tokens() of the texts) or tidytext::cast_sparse() (of a table of document, term and count).%s",
    arg, given,
    if (is.character(x)) {
      sprintf(" A character `%s` is read as a stream of .rds files, one chunk each, but none of these strings ends in .rds or names an existing file.", arg)
    } else ""
  )
}

# Chunk i of the source as a count matrix, or NULL past the end of a
# function's stream. Each error is an input error naming the argument and
# the chunk.
read_chunk <- function(source, i) {
  # What count_matrix() would make of a checked corpus is the corpus.
  if (isTRUE(source$checked)) return(source$x)
  arg <- source$arg
  raw <- switch(source$kind,
    data = source$x,
    list = source$x[[i]],
    paths = read_rds_chunk(source$x[[i]], sprintf("%s[%d]", arg, i)),
    "function" = call_chunk_function(source$x, i, arg)
  )
  if (is.null(raw) && source$kind != "data") {
    if (source$kind == "function") return(NULL)
    input_error("`%s[[%d]]` is NULL, not a chunk of documents.", arg, i)
  }
  label <- switch(source$kind, data = arg, list = sprintf("%s[[%d]]", arg, i),
                  paths = sprintf("%s[%d]", arg, i),
                  "function" = sprintf("%s(%d)", arg, i))
  if (is_stream(raw) && !is.character(raw)) {
    input_error("`%s` is a %s, not a chunk of documents: a chunk is a matrix, a slam matrix or a long table.",
                label, if (is.function(raw)) "function" else class(raw)[1L])
  }
  generate <- source$kind == "data"
  counts <- check_corpus_not_empty(count_matrix(raw, label, generate), label)
  if (is.null(colnames(counts))) {
    input_error("`%s` has no term (column) names: the chunks of a stream are matched by their term names, so every chunk needs them.", label)
  }
  if (is.null(rownames(counts))) {
    # Named by chunk, so that the names of all chunks stay apart.
    rownames(counts) <- sprintf("chunk%d.doc%d", i, seq_len(nrow(counts)))
  }
  counts
}

read_rds_chunk <- function(path, label) {
  if (!file.exists(path)) {
    input_error("`%s`: the file \"%s\" does not exist: a character `%s` is read as paths of .rds files, one chunk each.",
                label, path, sub("\\[.*", "", label))
  }
  tryCatch(readRDS(path), error = function(e) {
    input_error("`%s`: the file \"%s\" cannot be read as .rds: %s", label,
                path, conditionMessage(e))
  })
}

call_chunk_function <- function(f, i, arg) {
  tryCatch(f(i), error = function(e) {
    input_error("`%s` failed for chunk %d: %s", arg, i, conditionMessage(e))
  })
}

# The chunks of one pass in the order they are visited: a permutation drawn
# with sample.int() from R's generator when there are two chunks or more and
# their number is known, the natural order otherwise (one chunk, or the
# first pass over a function's stream, whose length is not yet known).
chunk_order <- function(n) {
  if (is.na(n)) return(NULL)
  if (n <= 1L) return(seq_len(n))
  sample.int(n)
}

# counts (documents x terms, named) matched to the model's vocabulary plus
# `pending` (terms the model is to draw before its first chunk), and under
# new_terms = "add" the chunk's unknown terms after them. `index` is an
# environment from each known term to its column (1-based), kept from chunk
# to chunk and brought up to date here, so that matching costs the chunk's
# terms, not the vocabulary's. Returns the chunk's counts on its own known
# terms, in the order of the model's columns (at: their columns, increasing),
# the vocabulary afterwards and how many terms are new to lambda; under
# "drop" a message says how many words were left out.
align_chunk <- function(counts, vocabulary, pending, new_terms, label, index) {
  known <- c(vocabulary, pending)
  if (length(pending) > 0L) {
    list2env(stats::setNames(as.list(length(vocabulary) + seq_along(pending)),
                             pending), envir = index)
  }
  # With no term known yet (the first chunk of a new model) none is found.
  at <- if (length(known) == 0L) {
    rep(NA_integer_, ncol(counts))
  } else {
    unlist(mget(colnames(counts), envir = index,
                ifnotfound = list(NA_integer_)), use.names = FALSE)
  }
  unknown <- is.na(at)
  if (any(unknown) && new_terms == "add") {
    added <- colnames(counts)[unknown]
    at[unknown] <- length(known) + seq_along(added)
    list2env(stats::setNames(as.list(at[unknown]), added), envir = index)
    known <- c(known, added)
    unknown[] <- FALSE
  }
  if (any(unknown)) {
    n_unknown <- sum(unknown)
    dropped <- sum(counts[, unknown, drop = FALSE])
    counts <- counts[, !unknown, drop = FALSE]
    at <- at[!unknown]
    if (length(counts@x) == 0L) {
      input_error("`%s` has no term the model knows: all its %s words are of new terms, which new_terms = \"drop\" leaves out.",
                  label, format_count(dropped))
    }
    if (dropped > 0) {
      message(sprintf("%s: %s words of %s terms the model does not know were dropped.",
                      label, format_count(dropped), format_count(n_unknown)))
    }
  }
  if (is.unsorted(at)) {
    order <- order(at)
    counts <- counts[, order, drop = FALSE]
    at <- at[order]
  }
  list(counts = counts, at = at, vocabulary = known,
       new_terms = length(known) - length(vocabulary))
}

# The environment from each term of `vocabulary` to its position, its hash
# table sized for `more` terms besides (those a first chunk may add).
vocabulary_index <- function(vocabulary, more = 0L) {
  list2env(stats::setNames(as.list(seq_along(vocabulary)), vocabulary),
           envir = new.env(hash = TRUE, parent = emptyenv(),
                           size = max(29L, length(vocabulary) + more)))
}
