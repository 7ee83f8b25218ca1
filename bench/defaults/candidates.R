# This package's candidates on the panel: lda_online()'s options as they
# exist today, by name. candidate_options(name, k) gives the arguments
# beside x, k and threads; "defaults" gives none.

candidate_grid <- function() {
  grid <- expand.grid(alpha = c("0.1", "1", "50/k"),
                      eta = c("0.01", "0.05", "0.1", "0.5"),
                      stringsAsFactors = FALSE)
  c("defaults", "batch-passes50", "batch-passes100", "online-passes30",
    sprintf("alpha%s-eta%s", sub("/", "", grid$alpha, fixed = TRUE), grid$eta),
    "alpha50k-eta0.1-passes50")
}

candidate_options <- function(name, k) {
  fixed <- list(
    "defaults" = list(),
    "batch-passes50" = list(schedule = "batch", passes = 50),
    "batch-passes100" = list(schedule = "batch", passes = 100),
    "online-passes30" = list(schedule = "online", passes = 30),
    "alpha50k-eta0.1-passes50" = list(alpha = 50 / k, eta = 0.1,
                                      schedule = "batch", passes = 50))
  if (name %in% names(fixed)) return(fixed[[name]])
  parts <- regmatches(name, regexec("^alpha([0-9.]+k?)-eta([0-9.]+)$", name))[[1]]
  if (length(parts) != 3L) stop("unknown candidate: ", name)
  alpha <- if (parts[2] == "50k") 50 / k else as.numeric(parts[2])
  list(alpha = alpha, eta = as.numeric(parts[3]))
}
