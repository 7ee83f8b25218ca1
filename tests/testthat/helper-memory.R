# Runs `code` with the memory this process may take read as `free` bytes
# (the memory the system reports available; no other limit), as the memory
# check and method = "auto" read it, and puts the real reading back after.
with_memory_available <- function(free, code) {
  ns <- asNamespace("borvik.tane")
  real <- ns$memory_available_bytes
  unlockBinding("memory_available_bytes", ns)
  on.exit({
    assign("memory_available_bytes", real, envir = ns)
    lockBinding("memory_available_bytes", ns)
  })
  assign("memory_available_bytes", function(...) {
    c(free_memory = free, cgroup_limit = Inf, address_space_limit = Inf,
      r_heap_limit = Inf)
  }, envir = ns)
  code
}
