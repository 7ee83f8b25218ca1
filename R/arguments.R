# The checks of single arguments that many functions share: numbers,
# counts, flags and choices, and how a value is shown in their messages.
# Each check returns the value in the type the package uses, or stops with
# an input error that names the argument, says what it must be and shows
# what it got. The settings of a fit are checked where the fit is made;
# what a corpus must hold, where it is read (count_matrix.R).

# How values are shown in messages -----------------------------------------

# A value as an error message shows it: NULL, the class of an object, the
# length of a vector, a quoted string, or the single value.
shown_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (!is.atomic(value)) return(sprintf("an object of class '%s'", class(value)[1L]))
  if (length(value) != 1L) return(sprintf("a vector of length %d", length(value)))
  if (is.character(value)) return(sprintf("\"%s\"", value))
  format(value)
}

# Up to `at_most` values in single quotes, "..." for the rest.
quoted_list <- function(values, at_most = 5L) {
  shown <- paste0("'", values[seq_len(min(length(values), at_most))], "'",
                  collapse = ", ")
  if (length(values) > at_most) paste0(shown, ", ...") else shown
}

# "a", "a and b", "a, b and c" (or "or").
and_list <- function(words, conjunction = "and") {
  if (length(words) <= 1L) return(paste(words, collapse = ""))
  paste(paste(words[-length(words)], collapse = ", "), conjunction,
        words[length(words)])
}

or_list <- function(words) and_list(words, "or")

# Yes-or-no tests of a value, without an error -----------------------------

is_number <- function(value) {
  is.numeric(value) && length(value) == 1L && is.finite(value)
}

is_non_negative <- function(value) {
  is_number(value) && value >= 0
}

is_count <- function(value) {
  is_non_negative(value) && value == round(value)
}

is_positive_whole <- function(value) {
  is_count(value) && value >= 1
}

# Checks ---------------------------------------------------------------------

whole_number_arg <- function(value, name, min = 1) {
  if (!is_number(value) || value != round(value) || value < min ||
      value > .Machine$integer.max) {
    input_error("`%s` must be a single whole number of at least %d, not %s.",
                name, as.integer(min), shown_value(value))
  }
  as.integer(value)
}

positive_arg <- function(value, name) {
  if (!is_number(value) || value <= 0) {
    input_error("`%s` must be a single finite number above 0, not %s.",
                name, shown_value(value))
  }
  as.double(value)
}

non_negative_arg <- function(value, name) {
  if (!is_number(value) || value < 0) {
    input_error("`%s` must be a single finite number of at least 0, not %s.",
                name, shown_value(value))
  }
  as.double(value)
}

# A share or a weight: a single number from 0 to 1.
proportion_arg <- function(value, name) {
  if (!is_number(value) || value < 0 || value > 1) {
    input_error("`%s` must be a single number between 0 and 1, not %s.",
                name, shown_value(value))
  }
  value
}

# A seed for set.seed(): a whole number within R's integer range.
seed_arg <- function(seed) {
  if (!is_number(seed) || seed != round(seed) || abs(seed) > .Machine$integer.max) {
    input_error("`seed` must be a single whole number, not %s.", shown_value(seed))
  }
  as.integer(seed)
}

flag_arg <- function(value, name) {
  if (!isTRUE(value) && !isFALSE(value)) {
    input_error("`%s` must be TRUE or FALSE, not %s.", name, shown_value(value))
  }
  value
}

# The choice a unique abbreviation stands for, as match.arg() reads it;
# anything else as it was given, for choice_arg() to judge.
abbreviated_choice <- function(value, choices) {
  if (!is.character(value) || length(value) != 1L || is.na(value)) return(value)
  full <- pmatch(value, choices)
  if (is.na(full)) value else choices[full]
}

# One of `choices` (the first when the argument is left at its default).
choice_arg <- function(value, choices, name) {
  if (identical(value, choices)) {
    return(choices[1L])
  }
  if (!is.character(value) || length(value) != 1L || !(value %in% choices)) {
    input_error("`%s` should be one of %s, not %s.", name,
                or_list(paste0("\"", choices, "\"")), shown_value(value))
  }
  value
}
