library(testthat)
library(borvik.tane)

test_check("borvik.tane")
