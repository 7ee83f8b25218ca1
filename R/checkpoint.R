# Checkpoints: a fit so far, written so that the file on disk is always a
# whole one. saveRDS() goes to a temporary file in the checkpoint's own
# folder (so the rename stays within one file system), which then replaces
# the checkpoint in one rename: a crash or a full disk leaves the old
# checkpoint, never a torn one.

# The checkpoint's path, normalized, or NULL. Refused before anything is
# drawn: a path that is not a file's, a folder that is missing or takes no
# new file, and a path that is one of the stream's own chunk files (`source`,
# from chunk_source()), which the checkpoint would overwrite.
checkpoint_arg <- function(checkpoint, source = NULL) {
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
  path <- comparable_path(checkpoint)
  if (!is.null(source) && source$kind == "paths") {
    same <- which(comparable_path(source$x) == path)
    if (length(same) > 0L) {
      input_error("`checkpoint` = \"%s\" is `%s[%d]`, a chunk of the stream, which each checkpoint would overwrite: give the checkpoint a path of its own.",
                  checkpoint, source$arg, same[1L])
    }
  }
  check_writable(path)
  path
}

# A path with its folder (and the file itself where it exists) resolved, so
# that two spellings of one file compare equal.
comparable_path <- function(paths) {
  vapply(paths, function(path) {
    if (file.exists(path)) return(normalizePath(path))
    file.path(normalizePath(dirname(path), mustWork = FALSE), basename(path))
  }, "", USE.NAMES = FALSE)
}

# The checkpoint's folder must take a new file, as each write makes one
# there before the rename; a file is made and removed to find out.
check_writable <- function(path) {
  probe <- tempfile(paste0(".", basename(path), "-"), tmpdir = dirname(path),
                    fileext = ".tmp")
  made <- suppressWarnings(file.create(probe))
  unlink(probe)
  if (!made) {
    input_error("`checkpoint`: cannot write to \"%s\": its folder takes no new file (read-only, full, or without permission). Give a path in a folder you can write to.",
                path)
  }
  invisible(path)
}

write_checkpoint <- function(object, path) {
  temp <- tempfile(paste0(".", basename(path), "-"), tmpdir = dirname(path),
                   fileext = ".tmp")
  on.exit(unlink(temp))
  saveRDS(object, temp)
  if (!file.rename(temp, path)) {
    checkpoint_move_error(path)
  }
  invisible(path)
}

# write_checkpoint() during or at the end of a fit, where a failed write
# must not end the fit and lose it: the failure is a warning naming the
# path (once per fit for the writes during it, `during` = TRUE, the first
# time `warned` is FALSE), and the fit goes on. Returns whether it wrote.
write_checkpoint_or_warn <- function(object, path, during, warned = FALSE) {
  failure <- tryCatch({
    suppressWarnings(write_checkpoint(object, path))
    NULL
  }, error = function(e) conditionMessage(e))
  if (is.null(failure)) return(TRUE)
  if (!during || !warned) {
    package_warning(
      "borvik_tane_checkpoint_warning",
      "The checkpoint \"%s\" could not be written%s: %s",
      path,
      if (during) " during the fit (it goes on; later writes are tried again without a warning)"
      else " at the end of the fit: the fit is returned, but not saved",
      failure
    )
  }
  FALSE
}
