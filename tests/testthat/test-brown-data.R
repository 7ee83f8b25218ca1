test_that("brown_dtm, brown_genre and brown_text describe the same passages", {
  # dim() of a dgCMatrix needs Matrix's methods; loading this package must
  # provide them, so a user can work with brown_dtm straight away.
  expect_identical(class(brown_dtm)[[1]], "dgCMatrix")
  expect_identical(dim(brown_dtm), brown_dtm@Dim)
  expect_equal(nrow(brown_dtm), 4019L)
  for (per_passage in list(brown_genre, brown_text)) {
    expect_s3_class(per_passage, "factor")
    expect_identical(names(per_passage), rownames(brown_dtm))
    expect_false(anyNA(per_passage))
  }
  expect_match(rownames(brown_dtm), "^c[a-r][0-9]{2}[.][1-9]$")
  expect_false(anyDuplicated(rownames(brown_dtm)) > 0)
})

test_that("passages run in file order, numbered 1, 2, ... within each of the 500 texts", {
  text <- sub("[.][0-9]+$", "", rownames(brown_dtm))
  number <- as.integer(sub("^.*[.]", "", rownames(brown_dtm)))
  expect_identical(as.character(brown_text), text)
  expect_identical(levels(brown_text), unique(text))
  expect_identical(nlevels(brown_text), 500L)
  expect_false(is.unsorted(levels(brown_text)))
  expect_identical(number, unlist(lapply(table(brown_text), seq_len),
                                  use.names = FALSE))
  # About 2,000 words a text, so 8 or 9 passages of about 250 words.
  expect_true(all(table(brown_text) %in% 8:9))
})

test_that("brown_genre has one genre per file code, levels in code order", {
  code <- substr(names(brown_genre), 2L, 2L)
  genres_per_code <- rowSums(table(code, brown_genre) > 0)
  expect_true(all(genres_per_code == 1L))
  expect_identical(nlevels(brown_genre), 15L)
  expect_identical(as.character(brown_genre[!duplicated(code)]),
                   levels(brown_genre))
  expect_identical(as.character(brown_genre[c("ca01.1", "cr09.8")]),
                   c("news", "humor"))
  # Every passage of a text has the text's genre.
  expect_true(all(rowSums(table(brown_text, brown_genre) > 0) == 1L))
  texts_per_genre <- colSums(table(brown_text, brown_genre) > 0)
  expect_identical(
    unname(texts_per_genre[c("news", "learned", "science_fiction", "humor")]),
    c(44, 80, 6, 9)
  )
})

test_that("brown_dtm holds whole, positive counts and every passage has words", {
  counts <- brown_dtm@x
  expect_true(all(counts >= 1 & counts == round(counts)))
  expect_true(all(Matrix::rowSums(brown_dtm) >= 25))
  expect_true(all(Matrix::colSums(brown_dtm) > 0))
  # Terms kept are those of at least 5 passages.
  expect_gte(min(Matrix::colSums(brown_dtm > 0)), 5)
})

test_that("brown_dtm terms are distinct lower-case words, no stop words", {
  terms <- colnames(brown_dtm)
  expect_false(anyDuplicated(terms) > 0)
  expect_match(terms, "^[a-z]+(['-][a-z]+)*$")
  expect_identical(terms, sort(terms, method = "radix"))

  # The generic words that otherwise lead the topics are gone, with the
  # ordinary stop words. The full lists live in data-raw/, which only the
  # source tree has.
  stopwords <- c("the", "and", "of", "a", "i", "he", "she", "it", "was",
                 "don't", "didn't", "i'm", "can't", "very", "not", "than",
                 "will", "said", "one", "can", "may", "also", "two", "time",
                 "made", "mr")
  list_files <- test_path("..", "..", "data-raw",
                          c("stopwords.txt", "stopwords-smart.txt",
                            "stopwords-extra.txt"))
  if (all(file.exists(list_files))) {
    stopwords <- unlist(lapply(list_files, readLines))
  }
  expect_length(intersect(terms, stopwords), 0L)
  # Subject words stay.
  expect_true(all(c("church", "music", "president", "water") %in% terms))
})
