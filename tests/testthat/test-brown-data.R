test_that("brown_dtm and brown_genre describe the same 500 texts", {
  # dim() of a dgCMatrix needs Matrix's methods; loading this package must
  # provide them, so a user can work with brown_dtm straight away.
  expect_identical(class(brown_dtm)[[1]], "dgCMatrix")
  expect_identical(dim(brown_dtm), brown_dtm@Dim)
  expect_equal(nrow(brown_dtm), 500L)
  expect_length(brown_genre, nrow(brown_dtm))
  expect_identical(names(brown_genre), rownames(brown_dtm))
  expect_match(rownames(brown_dtm), "^c[a-r][0-9]{2}$")
  expect_false(is.unsorted(rownames(brown_dtm)))
  expect_false(anyNA(brown_genre))
})

test_that("brown_genre has one genre per file code, levels in code order", {
  code <- substr(names(brown_genre), 2L, 2L)
  genres_per_code <- rowSums(table(code, brown_genre) > 0)
  expect_true(all(genres_per_code == 1L))
  expect_identical(nlevels(brown_genre), 15L)
  expect_identical(as.character(brown_genre[!duplicated(code)]),
                   levels(brown_genre))
  expect_identical(as.character(brown_genre[c("ca01", "cr09")]),
                   c("news", "humor"))
})

test_that("brown_dtm holds whole, positive counts and every text has words", {
  counts <- brown_dtm@x
  expect_true(all(counts >= 1 & counts == round(counts)))
  expect_true(all(Matrix::rowSums(brown_dtm) > 0))
  expect_true(all(Matrix::colSums(brown_dtm) > 0))
})

test_that("brown_dtm terms are distinct lower-case words, no stop words", {
  terms <- colnames(brown_dtm)
  expect_false(anyDuplicated(terms) > 0)
  expect_match(terms, "^[a-z]+(['-][a-z]+)*$")

  # The full list lives in data-raw/, which only the source tree has.
  stopwords <- c("the", "and", "of", "a", "i", "he", "she", "it", "was",
                 "don't", "didn't", "i'm", "can't", "very", "not", "than")
  list_file <- test_path("..", "..", "data-raw", "stopwords.txt")
  if (file.exists(list_file)) stopwords <- readLines(list_file)
  expect_length(intersect(terms, stopwords), 0L)
})
