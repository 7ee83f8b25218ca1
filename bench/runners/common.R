# What the two R runners (ours.R, predict_ours.R) share: key=value
# arguments, the corpus files, the resident set, a monotonic clock, the
# machine's load during a timed call, and how the package under test is
# called with a thread count.

parse_args <- function(args) {
  pairs <- strsplit(args, "=", fixed = TRUE)
  values <- vapply(pairs, function(p) paste(p[-1], collapse = "="), "")
  names(values) <- vapply(pairs, `[`, "", 1)
  as.list(values)
}

# (document, term, count) triplets, 0-based, as bench/py/corpus_files.py
# writes them: three little-endian int32 blocks of equal length.
read_triplets <- function(path) {
  n <- file.size(path) %/% 12
  con <- file(path, "rb")
  on.exit(close(con))
  list(
    docs = readBin(con, "integer", n, size = 4, endian = "little"),
    terms = readBin(con, "integer", n, size = 4, endian = "little"),
    counts = readBin(con, "integer", n, size = 4, endian = "little")
  )
}

# Resident set now and its high-water mark so far, in KiB.
memory_status <- function() {
  status <- readLines("/proc/self/status")
  kib <- function(field) {
    line <- grep(paste0("^", field, ":"), status, value = TRUE)
    as.numeric(gsub("[^0-9]", "", line))
  }
  c(rss = kib("VmRSS"), hwm = kib("VmHWM"))
}

# A monotonic clock (bench::hires_time(), Debian's r-cran-bench) when the
# bench package is installed, else the wall clock.
clock <- if (requireNamespace("bench", quietly = TRUE)) {
  function() as.numeric(bench::hires_time())
} else {
  function() as.numeric(Sys.time())
}
clock_kind <- if (requireNamespace("bench", quietly = TRUE)) {
  "monotonic"
} else {
  "wall"
}

# Busy and stolen clock ticks of all CPUs (see bench/py/load.py).
cpu_ticks <- function() {
  v <- as.numeric(strsplit(readLines("/proc/stat", n = 1L), " +")[[1]][-1])
  c(busy = sum(v[c(1, 2, 3, 6, 7)]), steal = v[8])
}

# Runs expr and returns its value with the seconds it took, the CPU time this
# process spent on it (all its threads) and the cores that other processes
# used meanwhile, as bench/py/load.py defines them.
timed <- function(expr, tick = 100) {
  t0 <- proc.time()
  s0 <- cpu_ticks()
  start <- clock()
  value <- force(expr)
  seconds <- clock() - start
  s1 <- cpu_ticks()
  t1 <- proc.time()
  own <- sum((t1 - t0)[c("user.self", "sys.self", "user.child", "sys.child")])
  wall <- max(seconds, 1e-9)
  list(
    value = value, seconds = seconds, own_cpu_seconds = own,
    others_cores = max(0, (s1[["busy"]] - s0[["busy"]]) / tick - own) / wall,
    steal_cores = (s1[["steal"]] - s0[["steal"]]) / tick / wall
  )
}

# The BLAS R uses and its threads, as a user has them (nothing here sets
# them).
blas_threads <- function() {
  blas <- extSoftVersion()[["BLAS"]]
  if (grepl("openblas", blas, ignore.case = TRUE)) {
    n <- Sys.getenv(c("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"))
    n <- n[nzchar(n)]
    sprintf("OpenBLAS, %s threads",
            if (length(n)) n[[1]] else parallel::detectCores())
  } else if (grepl("mkl", blas, ignore.case = TRUE)) {
    sprintf("MKL, %s threads", Sys.getenv("MKL_NUM_THREADS", "default"))
  } else {
    sprintf("%s (single-threaded)", basename(blas))
  }
}

# The package's R-level callers of its native entry points live in
# R/native.R: lda_online_routine(), the registered routine, and the threaded
# fit: in today's builds lda_fit() (compressed rows, a settings list, a
# start state), in older ones lda_online_threaded() (the routine's
# arguments, then `threads`). Returns a function of the routine's arguments
# and `threads` that runs the threaded fit and gives list(Lambda, Gamma), or
# NULL for a build without one (an older revision under --source). Today's
# is handed the triplets as the compressed rows of a sparse matrix, as
# lda_online() hands its documents, and ends as lda_online() ends, by the
# last read of the model's lambda (release = TRUE: the model's own lambda
# where the build can hand it over, else a copy).
threaded_routine <- function() {
  parts <- threaded_fit_parts()
  if (is.null(parts)) return(NULL)
  function(doc_ids, term_ids, counts, ...) {
    parts$fit(parts$prepare(doc_ids, term_ids, counts), ...)
  }
}

# threaded_routine() in two parts, for a runner that makes the corpus's own
# form before its clock starts, as the peers' runners make theirs (a CSR
# matrix, a bag of words): prepare(doc_ids, term_ids, counts) gives the
# corpus as the fit takes it (today's builds: the compressed rows; older
# ones: the triplets as they are), and fit(prepared, num_topics, ...,
# threads) runs the fit. NULL for a build without a threaded fit.
threaded_fit_parts <- function() {
  ns <- asNamespace("borvik.tane")
  if (exists("lda_fit", envir = ns, inherits = FALSE)) {
    prepare <- function(doc_ids, term_ids, counts) {
      Matrix::sparseMatrix(
        i = term_ids + 1L, j = doc_ids + 1L, x = as.double(counts),
        dims = c(max(term_ids) + 1L, max(doc_ids) + 1L))
    }
    return(list(prepare = prepare, fit = function(by_doc, num_topics, num_passes,
                    batch_size, max_iter, tau0, kappa, eta, alpha, threads) {
      settings <- list(num_topics = num_topics, passes = num_passes,
                       batch_size = batch_size, max_iter = max_iter,
                       tau0 = tau0, kappa = kappa, eta = eta, alpha = alpha,
                       threads = threads, total_docs = NA_real_,
                       seed = NA_real_, first_batch = 0L, callback_every = 0L,
                       gamma = NULL)
      fit <- ns$lda_fit(by_doc@p, by_doc@i, by_doc@x, nrow(by_doc), settings,
                        NULL, NULL)
      list(Lambda = ns$lda_model_lambda(fit$model, release = TRUE)$Lambda,
           Gamma = fit$Gamma)
    }))
  }
  if (exists("lda_online_threaded", envir = ns, inherits = FALSE)) {
    routine <- get("lda_online_threaded", envir = ns)
    return(list(prepare = function(doc_ids, term_ids, counts) {
                  list(doc_ids, term_ids, counts)
                },
                fit = function(triplets, ...) do.call(routine, c(triplets, list(...)))))
  }
  NULL
}

write_json <- function(x, path) {
  writeLines(jsonlite::toJSON(x, auto_unbox = TRUE, digits = NA,
                              null = "null", na = "null"), path)
}
