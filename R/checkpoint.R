# Checkpoints: a fit so far, written so that the file on disk is always a
# whole one. saveRDS() goes to a temporary file in the checkpoint's own
# folder (so the rename stays within one file system), which then replaces
# the checkpoint in one rename: a crash or a full disk leaves the old
# checkpoint, never a torn one.

checkpoint_arg <- function(checkpoint) {
  if (is.null(checkpoint)) return(NULL)
  if (!is.character(checkpoint) || length(checkpoint) != 1L ||
      is.na(checkpoint) || !nzchar(checkpoint)) {
    input_error("`checkpoint` must be the path of an .rds file, or NULL, not %s.",
                shown_value(checkpoint))
  }
  folder <- dirname(checkpoint)
  if (!dir.exists(folder)) {
    input_error("`checkpoint`: the folder \"%s\" does not exist.", folder)
  }
  if (dir.exists(checkpoint)) {
    input_error("`checkpoint` = \"%s\" is a folder, not a file.", checkpoint)
  }
  normalizePath(checkpoint, mustWork = FALSE)
}

write_checkpoint <- function(object, path) {
  temp <- tempfile(paste0(".", basename(path), "-"), tmpdir = dirname(path),
                   fileext = ".tmp")
  on.exit(unlink(temp))
  saveRDS(object, temp)
  if (!file.rename(temp, path)) {
    stop(errorCondition(
      sprintf("The checkpoint could not be moved into place at \"%s\".", path),
      class = "borvik_tane_checkpoint_error", call = NULL
    ))
  }
  invisible(path)
}
