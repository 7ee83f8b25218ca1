# The one-to-one assignment of least total cost (the linear sum assignment
# problem), by the Hungarian method with row and column potentials
# (Kuhn 1955; Munkres 1957), in O(rows^2 x columns) steps.

# For a cost matrix with finite entries: the column assigned to each row when
# there are no more rows than columns (each column used at most once), or,
# with more rows than columns, NA for the rows left unassigned. Ties are
# broken by the first row and column in order, so the result is fixed.
least_cost_assignment <- function(cost) {
  if (nrow(cost) > ncol(cost)) {
    by_column <- least_cost_assignment(t(cost))
    assigned <- rep(NA_integer_, nrow(cost))
    assigned[by_column] <- seq_along(by_column)
    return(assigned)
  }
  rows <- nrow(cost)
  columns <- ncol(cost)
  # Index 1 of the column vectors is a virtual column from which each new
  # row's augmenting path starts; row_of[j + 1] is the row on column j.
  u <- numeric(rows + 1L)
  v <- numeric(columns + 1L)
  row_of <- integer(columns + 1L)
  way <- integer(columns + 1L)
  for (i in seq_len(rows)) {
    row_of[1L] <- i
    column <- 1L
    least <- rep(Inf, columns + 1L)
    used <- logical(columns + 1L)
    repeat {
      used[column] <- TRUE
      row <- row_of[column]
      free <- which(!used)
      reduced <- cost[row, free - 1L] - u[row + 1L] - v[free]
      better <- reduced < least[free]
      least[free[better]] <- reduced[better]
      way[free[better]] <- column
      step <- min(least[free])
      next_column <- free[which.min(least[free])]
      u[row_of[used] + 1L] <- u[row_of[used] + 1L] + step
      v[used] <- v[used] - step
      least[!used] <- least[!used] - step
      column <- next_column
      if (row_of[column] == 0L) break
    }
    # Flip the augmenting path back to the virtual column.
    repeat {
      previous <- way[column]
      row_of[column] <- row_of[previous]
      column <- previous
      if (column == 1L) break
    }
  }
  assigned <- integer(rows)
  taken <- which(row_of[-1L] > 0L)
  assigned[row_of[taken + 1L]] <- taken
  assigned
}
