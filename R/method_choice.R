# lda_online(method = "auto"): the collapsed sweeps (method = "cvb0"), whose
# topics were the most coherent on the panel of bench/defaults, wherever
# they can do all that the call asks for; the variational fit otherwise.
# The choice never fails: anything the sweeps cannot do picks "vb", and
# only method = "cvb0" given explicitly is refused for it.

# The most the sweeps' own buffers (collapsed_bytes()) may take for "auto"
# to choose them: the smaller of a fixed cap and a share of what the memory
# check allows. At 2 GB (250 million entry-topic pairs) the 400 sweeps take
# about 6 minutes on 5 threads here (3.6 ns per pair and sweep, Brown at
# k = 50), about 2.6 times the variational fit's time; beyond it a fit is
# large enough that its memory should be the user's choice. A quarter of
# what the check allows leaves the rest of the fit and the session room.
collapsed_memory_cap <- 2e9
collapsed_memory_share <- 0.25

# The method a fit uses: `method` as given unless "auto", which becomes
# "cvb0" when the corpus is in memory (not a stream), its schedule is the
# batch one, check_collapsed_args() finds nothing the sweeps refuse,
# `max_iter` (a variational setting the sweeps do not use) was left to its
# default and the sweeps' memory is within collapsed_memory_limit().
# Returns list(method, reason): `reason` says why, for `verbose`.
chosen_method <- function(method, stream, schedule, given, documents, args,
                          max_iter_given, counts, k) {
  if (method != "auto") {
    return(list(method = method, reason = "given"))
  }
  vb <- function(reason) list(method = "vb", reason = reason)
  refusal <- tryCatch({
    check_collapsed_args(stream, schedule, args)
    NULL
  }, borvik_tane_input_error = conditionMessage)
  if (!is.null(refusal)) {
    # The refusal names what the sweeps cannot do; its advice is for
    # method = "cvb0" given explicitly.
    return(vb(sub(":[^:]*$", "", refusal)))
  }
  if (chosen_schedule(schedule, given, documents) != "batch") {
    return(vb(sprintf(
      "its %s documents take the online schedule (%s or more), which the collapsed sweeps do not run",
      format_count(documents), format_count(online_documents))))
  }
  if (max_iter_given) {
    return(vb("`max_iter` was given, which only the variational fit uses"))
  }
  bytes <- collapsed_bytes(length(counts@x), nrow(counts), ncol(counts), k)
  limit <- collapsed_memory_limit()
  if (bytes > limit) {
    return(vb(sprintf(
      "the collapsed sweeps would need about %s for their %s nonzero counts x %d topics, above the %s that \"auto\" gives them",
      format_bytes(bytes), format_count(length(counts@x)), k,
      format_bytes(limit))))
  }
  list(method = "cvb0", reason = sprintf(
    "the %s documents are in memory and fitted in one batch, and the sweeps need about %s",
    format_count(documents), format_bytes(bytes)))
}

# The most memory "auto" lets the sweeps take: collapsed_memory_cap, or a
# collapsed_memory_share of what the memory check would let a fit take
# (the least of the process's limits over the check's margin), if smaller.
collapsed_memory_limit <- function() {
  available <- memory_available_bytes()
  process <- min(available[names(available) != "r_heap_limit"])
  min(collapsed_memory_cap,
      collapsed_memory_share * max(0, process) / fit_memory_margin)
}

# The line `verbose` shows for the method "auto" chose, and why; for the
# collapsed sweeps, how to ask for the variational fit instead.
method_chosen_message <- function(chosen) {
  package_message(
    "borvik_tane_method_chosen", "method = \"auto\" chose \"%s\": %s.%s",
    chosen$method, chosen$reason,
    if (chosen$method == "cvb0") " Give method = \"vb\" for the variational fit." else ""
  )
}
