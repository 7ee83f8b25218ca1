# Shared start of the experiment scripts: their arguments (name=value
# over the defaults given), the libraries of PANEL_LIBS before the
# system's, Matrix and the package attached, and the panel's evaluator.
experiment_args <- function(defaults) {
  for (a in commandArgs(trailingOnly = TRUE)) {
    kv <- strsplit(a, "=", fixed = TRUE)[[1]]
    defaults[[kv[1]]] <- kv[2]
  }
  defaults
}
.libPaths(c(strsplit(Sys.getenv("PANEL_LIBS"), ":", fixed = TRUE)[[1]], .libPaths()))
suppressPackageStartupMessages({
  library(Matrix)
  library(borvik.tane)
})
source(file.path(here, "evaluate.R"))
