# Arguments of the methods on a fit that reach `...` without being used.
#
# A method's `...` is there for its generic, not for settings, so anything in
# it is most likely a misspelt argument: predict(fit, new_data = x) would
# otherwise give the training documents' topics, and terms(fit, lamda = 0.6)
# the default ranking. Where an ignored argument changes the result the call
# is an error (`action = "error"`), naming the argument meant when one is
# close; where it could only change what is shown it is base R's chkDots()
# warning (`action = "warning"`).

check_unused_args <- function(..., method, formals,
                              action = c("error", "warning")) {
  action <- match.arg(action)
  count <- ...length()
  if (count == 0L) {
    return(invisible())
  }
  given <- names(substitute(list(...)))[-1L]
  if (is.null(given)) given <- rep("", count)
  named <- given[given != ""]
  if (action == "warning") {
    unused_args_warning(named, count - length(named), method, formals)
    return(invisible())
  }
  takes <- sprintf("%s takes %s", method,
                   and_list(paste0("`", formals, "`")))
  for (name in named) {
    meant <- meant_arg(name, formals)
    if (!is.na(meant)) {
      input_error("`%s` is not an argument of %s: did you mean `%s`?",
                  name, method, meant)
    }
  }
  if (length(named) > 0L) {
    input_error("%s has no argument %s (%s).", method,
                and_list(paste0("`", named, "`")), takes)
  }
  input_error("%s got %d argument(s) more than it takes (%s).", method,
              count, takes)
}

unused_args_warning <- function(named, unnamed, method, formals) {
  shown <- c(sQuote(named, FALSE), rep("(unnamed)", unnamed))
  hints <- stats::na.omit(vapply(named, meant_arg, character(1), formals))
  hint <- if (length(hints) > 0L) {
    sprintf(" (did you mean %s?)", and_list(paste0("`", hints, "`")))
  } else {
    ""
  }
  unused_argument_warning(
    sprintf("%s: extra argument%s %s will be disregarded%s", method,
            if (length(shown) > 1L) "s" else "", paste(shown, collapse = ", "),
            hint)
  )
}

# The formal argument a misspelt name most likely meant, or NA: the same
# letters in another case, or within about one edit in four letters (one at
# least), as new_data for newdata or lamda for lambda.
meant_arg <- function(name, formals) {
  distance <- drop(utils::adist(name, formals, ignore.case = TRUE))
  allowed <- pmax(1, nchar(formals) %/% 4)
  close <- which(distance <= allowed)
  if (length(close) == 0L) NA_character_ else formals[close[which.min(distance[close])]]
}
