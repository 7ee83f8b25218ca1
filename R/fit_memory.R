# Memory: what a fit will need, what this process may still take, and the
# check between the two that lda_online() makes before anything is drawn or
# allocated, so that a fit too large for the machine is an input error at
# once rather than a failure deep in the fit (or the out-of-memory killer).

# Bytes a fit needs at its peak, from its documents in compressed rows
# (`rows`, fit_rows(): doc_start, term_ids and counts), the numbers of
# documents and terms, `k`, `batch_size` and the number of `threads`;
# `copies`: whether the fit copies lambda into R as it goes (checkpoints,
# scored passes). Returns c(total, r_heap): all memory the fit adds to the process, and the
# part of it on R's vector heap (which mem.maxVSize() limits). The counts
# already held (`x` and its dgCMatrix) are not included: they are in use
# already when the check runs.
#
# The engine's layout, as it stands (src/documents.*, src/lda_state.*,
# src/document_kernel.*), in the three stretches of a call:
# * throughout: the rows as R passes them, the transposed dgCMatrix (an int
#   start per document, an int term id and a double count per entry, on R's
#   heap; made before the check, so already in use when it reads what is
#   available: counted all the same, to be on the safe side);
# * the fit: the laid-out documents, a start offset and a flag per document
#   and a term id and a double count per entry; the model, lambda and
#   exp_e_log_beta (topics x terms doubles each), gamma (documents x
#   topics) and two counters per term; per minibatch the start values and
#   topic expectations (topics x batch size each) and an index of its
#   entries and columns; per thread a workspace for the longest document
#   (its terms x topics, once transposed, and a few vectors), the
#   statistics of one column and the address space of the thread's stack;
#   before the first minibatch, on 3 or more threads, the buffers of the
#   start's shared draws instead of the minibatch's and threads' own;
#   and, for method "cvb0" (src/collapsed_fit.*), its sweeps' buffers
#   (collapsed_bytes()); and at the end Gamma copied into R while the model
#   still holds its own, and with `copies` (a fit that writes checkpoints
#   or scores its passes) a copy of lambda on R's heap as well; the last
#   read of lambda hands the model's own to R, without a copy, and frees
#   the rest of the model;
# * back in R, with the engine's memory released: lambda (outside R's
#   heap: src/held_matrix.h), topic_word, the documents' topics and
#   doc_topic, two topics x terms and three documents x topics matrices.
fit_memory_bytes <- function(rows, n_docs, n_terms, k, batch_size, threads,
                             method = "vb", copies = FALSE) {
  k <- as.double(k)
  entries <- as.double(length(rows$term_ids))
  doc_terms <- diff(rows$doc_start)
  longest <- if (n_docs > 0L) max(doc_terms) else 0
  batch <- min(batch_size, n_docs)
  topic_term <- 8 * k * n_terms
  doc_topic <- 8 * k * n_docs

  r_input <- 4 * (n_docs + 1) + 12 * entries
  documents <- 9 * (n_docs + 1) + 12 * entries

  model <- 2 * topic_term + doc_topic + 16 * n_terms + 16 * k
  batch_entries <- min(entries, batch * longest)
  batch_columns <- min(n_terms, batch_entries)
  minibatch <- 16 * k * batch + 20 * batch_entries + 56 * batch_columns +
    16 * batch + 4 * n_docs
  per_thread <- 8 * k * longest + 16 * longest + 32 * k
  result <- doc_topic + if (copies) topic_term else 0
  fit <- documents + model + minibatch + threads * per_thread +
    (threads - 1) * thread_stack_bytes + result
  if (identical(method, "cvb0")) {
    fit <- fit + collapsed_bytes(entries, n_docs, n_terms, k)
  }
  # While lambda's start is drawn over 3 or more threads, the shared draws'
  # buffers (src/start_draws.cpp: 2^18 words, candidate values and word
  # counts) stand where the minibatch's and the threads' buffers come later.
  if (threads >= 3 && k * n_terms >= 65536) {
    drawing <- documents + model + shared_draws_bytes +
      (threads - 1) * thread_stack_bytes
    fit <- max(fit, drawing)
  }

  back_in_r <- 2 * topic_term + 3 * doc_topic
  # Of them R's heap holds topic_word and the three documents x topics
  # matrices, and a copy of lambda while the fit copies it.
  r_heap <- (if (copies) 2 else 1) * topic_term + 3 * doc_topic
  c(total = r_input + max(fit, back_in_r), r_heap = r_input + r_heap)
}

# The shared draws' buffers: 2^18 each of 32-bit words, doubles and 16-bit
# counts.
shared_draws_bytes <- 2^18 * (4 + 8 + 2)

# The address space of a thread's stack as the system gives it by default
# (8 MiB on Linux, where the soft stack limit sets it); only the pages used
# are ever resident.
thread_stack_bytes <- 8 * 2^20

# Bytes this process may still allocate, by each limit that can be read
# (Inf where a limit is absent or unreadable, e.g. off Linux): the memory
# the kernel reports available, the control group's limit less its usage
# (cgroup v2 memory.max, v1 memory.limit_in_bytes, at every level up to the
# mount's root), the address-space limit (ulimit -v) less this process's
# size, and R's vector heap limit (mem.maxVSize()) less what R uses.
memory_available_bytes <- function(proc = "/proc") {
  self <- file.path(proc, "self")
  c(free_memory = meminfo_available(file.path(proc, "meminfo")),
    cgroup_limit = cgroup_headroom(file.path(self, "cgroup"),
                                   file.path(self, "mountinfo")),
    address_space_limit = address_space_headroom(file.path(self, "limits"),
                                                 file.path(self, "status")),
    r_heap_limit = r_heap_headroom())
}

memory_sources <- c(
  free_memory = "the memory the system reports available, MemAvailable",
  cgroup_limit = "the control group's memory limit, less its usage",
  address_space_limit = "the address-space limit, ulimit -v, less this process's size",
  r_heap_limit = "R's vector heap limit, mem.maxVSize(), less what R uses"
)

read_quietly <- function(path) {
  tryCatch(suppressWarnings(readLines(path)), error = function(e) character())
}

# The first number on the line starting with `key`, times `unit`.
keyed_number <- function(lines, key, unit = 1) {
  line <- lines[startsWith(lines, key)]
  number <- suppressWarnings(as.double(sub("^[^0-9]*([0-9]+).*$", "\\1", line[1L])))
  if (length(line) == 0L || is.na(number)) Inf else number * unit
}

meminfo_available <- function(meminfo) {
  keyed_number(read_quietly(meminfo), "MemAvailable:", 1024)
}

address_space_headroom <- function(limits, status) {
  line <- grep("^Max address space", read_quietly(limits), value = TRUE)
  soft <- strsplit(trimws(sub("^Max address space", "", line[1L])), "[[:space:]]+")[[1L]][1L]
  limit <- suppressWarnings(as.double(soft))
  if (length(line) == 0L || is.na(limit)) return(Inf)  # "unlimited"
  limit - keyed_number(read_quietly(status), "VmSize:", 1024)
}

r_heap_headroom <- function() {
  limit <- mem.maxVSize() * 2^20
  if (!is.finite(limit)) return(Inf)
  # A full collection: after a large fit, what a partial one leaves counts
  # as used although it is garbage.
  used <- gc(verbose = FALSE)["Vcells", 1L] * 8
  limit - used
}

# The least headroom over this process's memory control groups: for each
# cgroup mount (v2, or v1 with the memory controller) the process's group
# and every group above it up to the mount's root.
cgroup_headroom <- function(cgroup, mountinfo) {
  groups <- read_quietly(cgroup)
  headroom <- Inf
  for (mount in strsplit(read_quietly(mountinfo), " ", fixed = TRUE)) {
    after <- match("-", mount)
    if (is.na(after) || length(mount) < after + 3L) next
    type <- mount[after + 1L]
    v1 <- type == "cgroup" &&
      "memory" %in% strsplit(mount[after + 3L], ",", fixed = TRUE)[[1L]]
    if (type != "cgroup2" && !v1) next
    controllers <- if (v1) "(^|,)memory(,|$)" else "^$"
    group <- sub("^[^:]*:[^:]*:", "", groups[grepl(controllers,
      sub("^[^:]*:([^:]*):.*$", "\\1", groups))])
    root <- mount[4L]
    if (length(group) != 1L || !startsWith(group, root)) next
    files <- if (v1) {
      c("memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file")
    } else {
      c("memory.max", "memory.current", "inactive_file")
    }
    top <- mount[5L]
    dir <- file.path(top, substring(group, nchar(root) + 1L))
    repeat {
      headroom <- min(headroom, cgroup_level_headroom(dir, files))
      if (normalizePath(dir, mustWork = FALSE) == normalizePath(top, mustWork = FALSE) ||
          dirname(dir) == dir) break
      dir <- dirname(dir)
    }
  }
  headroom
}

# One group's limit less its usage, where the page cache that the kernel can
# drop (inactive file pages) does not count as used; "max" reads as Inf.
cgroup_level_headroom <- function(dir, files) {
  number <- function(name) {
    suppressWarnings(as.double(read_quietly(file.path(dir, name))[1L]))
  }
  limit <- number(files[1L])
  usage <- number(files[2L])
  if (is.na(limit) || is.na(usage)) return(Inf)
  cache <- keyed_number(read_quietly(file.path(dir, "memory.stat")),
                        paste0(files[3L], " "))
  limit - usage + (if (is.finite(cache)) min(cache, usage) else 0)
}

# What the check asks for beyond fit_memory_bytes(). Over the fits that
# tools/fit-memory.R measures (its table is in tools/README.md) the peak
# resident memory reached up to 1.09 times the estimate and the peak address
# space 1.12 times (the Brown corpus at k = 4,600, where R holds one more
# copy of a model matrix while it builds the fit than the estimate counts):
# 1.2 keeps every measured fit at least 7% inside what the check allows.
fit_memory_margin <- 1.2

# Refuses a fit that would need more memory than the process may take: the
# estimate times fit_memory_margin. `held`: bytes the caller holds beside
# the fit while it runs, counted in the process's total; n_terms, the
# model's terms (a stream chunk's counts hold only its own).
# options(borvik.tane.check_memory = FALSE) skips the check.
check_fit_memory <- function(rows, counts, settings, threads, held = 0,
                             n_terms = ncol(counts), copies = FALSE) {
  if (isFALSE(getOption("borvik.tane.check_memory", TRUE))) {
    return(invisible())
  }
  needed <- fit_memory_margin *
    fit_memory_bytes(rows, nrow(counts), n_terms, settings$k,
                     settings$batch_size, threads, settings$method, copies)
  needed[["total"]] <- needed[["total"]] + held
  available <- memory_available_bytes()
  process <- available[names(available) != "r_heap_limit"]
  short <- c(needed[["total"]] > min(process),
             needed[["r_heap"]] > available[["r_heap_limit"]])
  if (!any(short)) {
    return(invisible())
  }
  binding <- if (short[1L]) names(which.min(process)) else "r_heap_limit"
  input_error(
    "`k` = %d topics over %s terms and %s documents need about %s of memory for the fit, but only about %s are available to this R process (by %s). Use a smaller `k`, or fewer terms (for example without the rarest); options(borvik.tane.check_memory = FALSE) skips this check.",
    settings$k, format_count(n_terms), format_count(nrow(counts)),
    format_bytes(if (short[1L]) needed[["total"]] else needed[["r_heap"]]),
    format_bytes(max(0, available[[binding]])), memory_sources[[binding]]
  )
}

# Refuses work whose native buffers (`bytes`, outside R's heap) exceed what
# this process may still take: an input error saying what needs the memory
# (`what`, a phrase that agrees with "needs"), how much is available and by
# which limit, and `advice`. The same option as the fit's check skips it.
check_native_memory <- function(bytes, what, advice) {
  if (isFALSE(getOption("borvik.tane.check_memory", TRUE))) {
    return(invisible())
  }
  available <- memory_available_bytes()
  process <- available[names(available) != "r_heap_limit"]
  if (bytes <= min(process)) {
    return(invisible())
  }
  binding <- names(which.min(process))
  input_error(
    "%s needs about %s of memory, but only about %s are available to this R process (by %s). %s; options(borvik.tane.check_memory = FALSE) skips this check.",
    what, format_bytes(bytes), format_bytes(max(0, available[[binding]])),
    memory_sources[[binding]], advice
  )
}

format_bytes <- function(bytes) {
  format(structure(bytes, class = "object_size"), units = "auto",
         standard = "SI", digits = 1L)
}
