# Reading a data.frame as a long table: one row per (document, term, count).
#
# The three columns are found by name, each role on its own and regardless
# of case, among the names that tidytext, tm's tidy(), quanteda's convert(),
# text2vec and data.table users give them. Position is used only where it
# cannot be misread: exactly three columns, none of them named for a role
# other than the one its position stands for. Whatever else leaves a role
# open or doubly filled is an input error that lists the columns and says
# how to name them. A wide table (documents in rows, a numeric column per
# term) is refused with the way to pass it, because the same shape is also
# an all-numeric long table with extra columns, and the term columns of a
# real vocabulary carry role names ("word", "type", "value", "count", ...).

table_roles <- list(
  document = c("doc", "document", "doc_id", "docid", "id"),
  term = c("term", "word", "token", "feature", "type"),
  count = c("count", "n", "freq", "frequency", "value")
)

entries_from_data_frame <- function(x, arg) {
  columns <- long_table_columns(x, arg)
  labels <- names(x)
  documents <- id_levels(x[[columns[["document"]]]], arg, "document",
                         labels[columns[["document"]]])
  terms <- id_levels(x[[columns[["term"]]]], arg, "term",
                     labels[columns[["term"]]])
  counts <- count_column(x[[columns[["count"]]]], arg, labels[columns[["count"]]])
  list(i = documents$index, j = terms$index, v = counts,
       nrow = length(documents$names), ncol = length(terms$names),
       rownames = documents$names, colnames = terms$names)
}

# The positions of the document, term and count columns.
long_table_columns <- function(x, arg) {
  labels <- names(x)
  if (ncol(x) > 3L && all(vapply(x, is_count_like, logical(1)))) {
    wide_table_error(x, arg)
  }
  found <- lapply(table_roles, function(role) which(tolower(labels) %in% role))
  doubled <- names(found)[lengths(found) > 1L]
  if (length(doubled) > 0L) {
    role <- doubled[1L]
    input_error(
      "`%s` has %d columns that could each be the %s column: %s. Keep one of them (drop or rename the others).%s",
      arg, length(found[[role]]), role, quoted_list(labels[found[[role]]]),
      wide_table_hint(x)
    )
  }
  at <- vapply(found, function(i) if (length(i) == 1L) i else NA_integer_,
               integer(1))
  if (!anyNA(at)) {
    return(at)
  }
  if (ncol(x) == 3L) {
    named <- which(!is.na(at))
    if (all(at[named] == named)) {
      return(c(document = 1L, term = 2L, count = 3L))
    }
    if (sum(is.na(at)) == 1L) {
      at[is.na(at)] <- setdiff(1:3, at)
      return(at)
    }
  }
  unclear_columns_error(x, arg, at)
}

wide_table_error <- function(x, arg) {
  # Named roles only make the long reading's example.
  found <- vapply(table_roles, function(role) {
    hit <- names(x)[tolower(names(x)) %in% role]
    if (length(hit) == 1L) hit else NA_character_
  }, character(1))
  long <- if (anyNA(found)) {
    "x[c(<document column>, <term column>, <count column>)]"
  } else {
    sprintf("x[c(%s)]", paste0("\"", found, "\"", collapse = ", "))
  }
  input_error(
    "`%s` is a data.frame of %d numeric columns, which could be a wide table (documents in rows, one column of counts per term) or a long table of (document, term, count) with extra columns. Say which: pass a wide table as a matrix, as.matrix(%s) (its row names name the documents), or a long table as its three columns, %s.",
    arg, ncol(x), arg, sub("^x", arg, long)
  )
}

unclear_columns_error <- function(x, arg, at) {
  if (ncol(x) < 3L) {
    input_error(
      "`%s` as a data.frame needs a document, a term and a count column; it has %d column(s): %s.%s",
      arg, ncol(x), quoted_list(names(x), at_most = 10L), role_names_help()
    )
  }
  known <- !is.na(at)
  identified <- if (any(known)) {
    sprintf(" (found: %s)", paste(sprintf("%s '%s'", names(at)[known],
                                          names(x)[at[known]]),
                                  collapse = ", "))
  } else {
    ""
  }
  input_error(
    "`%s`'s columns %s do not say which holds the %s%s.%s Or give exactly three columns, in the order document, term, count.%s",
    arg, quoted_list(names(x), at_most = 10L),
    and_list(paste0(names(at)[!known], "s")), identified, role_names_help(),
    wide_table_hint(x)
  )
}

role_names_help <- function() {
  sprintf(
    " Name them (in any case) %s.",
    and_list(vapply(names(table_roles), function(role) {
      sprintf("the %s column %s", role, or_list(table_roles[[role]]))
    }, character(1)))
  )
}

# A data.frame that is a wide table but for one column (say, document names
# read by read.csv()) gets the hint with the errors about its columns.
wide_table_hint <- function(x) {
  if (ncol(x) > 3L && sum(!vapply(x, is_count_like, logical(1))) <= 1L) {
    " If it is a wide table (documents in rows, one column of counts per term), pass it as a matrix with the document names as row names."
  } else {
    ""
  }
}

is_count_like <- function(column) {
  (is.numeric(column) || is.logical(column)) && !is.object(column)
}

count_column <- function(counts, arg, column) {
  if (inherits(counts, "integer64")) {
    counts <- as.double(counts)
  }
  if (!is_count_like(counts)) {
    input_error("`%s`'s count column '%s' must be numeric, not %s.", arg,
                column, describe_column(counts))
  }
  counts
}

describe_column <- function(column) {
  if (is.list(column)) return("a list column")
  if (is.object(column)) return(sprintf("of class '%s'", class(column)[1L]))
  sprintf("of type '%s'", typeof(column))
}

# Distinct ids in the order the user knows: a factor's levels (unused levels
# included, so that a factor can name documents or terms without counts),
# else the order of first appearance. Distinct values are distinct ids
# whatever their type, and each is named by its ordinary printed form.
id_levels <- function(ids, arg, role, column) {
  where <- sprintf("`%s`'s %s column '%s'", arg, role, column)
  if (inherits(ids, "POSIXlt")) {
    ids <- as.POSIXct(ids)
  }
  if (!is.atomic(ids) || is.null(ids)) {
    input_error("%s must hold one id per row (names, numbers, dates or a factor), not %s.",
                where, describe_column(ids))
  }
  if (inherits(ids, "integer64")) {
    if (!requireNamespace("bit64", quietly = TRUE)) {
      input_error("%s holds integer64 ids, which need the bit64 package: install it, or give the ids as character.",
                  where)
    }
    # Through their digits: as doubles, distinct 64-bit values can compare
    # alike (many are NaN bit patterns).
    ids <- as.character(ids)
  }
  if (anyNA(ids)) {
    input_error("%s holds missing (NA) ids.", where)
  }
  if (is.factor(ids)) {
    return(list(index = as.integer(ids) - 1L, names = levels(ids)))
  }
  distinct <- unique(ids)
  names <- id_names(distinct)
  if (anyDuplicated(names)) {
    alike <- names[duplicated(names)]
    input_error("%s holds distinct ids that print alike (%s): give them as character, in the form you want them named.",
                where, quoted_list(unique(alike)))
  }
  list(index = match(ids, distinct) - 1L, names = names)
}

id_names <- function(ids) {
  if (is.double(ids) && !is.object(ids)) {
    return(round_trip_names(ids))
  }
  names <- as.character(ids)
  if (inherits(ids, "POSIXct") && anyDuplicated(names)) {
    # Distinct times within one second: the seconds with as many decimals
    # (up to microseconds) as they have, rounded where format() would cut
    # them off.
    fraction <- as.double(ids) %% 1
    exact <- vapply(seq_len(6L), function(digits) {
      all(abs(fraction - round(fraction, digits)) < 5e-7)
    }, logical(1))
    digits <- if (any(exact)) which(exact)[1L] else 6L
    names <- format(ids + 0.5 * 10^-digits,
                    paste0("%Y-%m-%d %H:%M:%OS", digits))
  }
  names
}

# Each number with the fewest significant digits (15, 16 or 17) that read
# back as exactly that number: as R prints it where 15 digits suffice, and
# never the same name for two different numbers.
round_trip_names <- function(values) {
  values[values == 0] <- 0  # -0 is the document 0 is
  names <- sprintf("%.15g", values)
  for (digits in 16:17) {
    inexact <- as.double(names) != values
    if (!any(inexact)) break
    names[inexact] <- sprintf("%.*g", digits, values[inexact])
  }
  names
}
