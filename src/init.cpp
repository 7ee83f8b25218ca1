// The registration of the package's .Call entry points with R, and of the
// class of the matrices R reads in the engine's memory (held_matrix.h), and
// nothing else: R calls R_init_borvik_tane once when it loads the library.
// Each entry point lives in its own boundary file:
//   _borvik_tane_lda_online_cpp       lda_online.cpp (the registered routine)
//   _borvik_tane_lda_fit              lda_fit_call.cpp (every fit of the package)
//   _borvik_tane_lda_model_lambda     lda_fit_call.cpp
//   _borvik_tane_lda_infer            lda_infer.cpp
//   _borvik_tane_lda_complete         lda_infer.cpp
//   _borvik_tane_completion_split     lda_infer.cpp
//   _borvik_tane_native_engine        native_engine.cpp
//   _borvik_tane_digamma_engine       digamma_call.cpp
//   _borvik_tane_topic_coherence_cpp  topic_coherence_call.cpp
//   _borvik_tane_topic_distances      topic_distances.cpp
//   _borvik_tane_topic_word_terms     lda_infer.cpp
//   _borvik_tane_start_draws          start_draws_call.cpp
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

// held_matrix.h, which would bring in the linear-algebra library.
namespace borvik {
namespace boundary {
void register_held_matrix_class(DllInfo* dll);
}  // namespace boundary
}  // namespace borvik

extern "C" {
SEXP _borvik_tane_lda_online_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                 SEXP, SEXP, SEXP, SEXP);
SEXP _borvik_tane_lda_fit(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _borvik_tane_lda_model_lambda(SEXP, SEXP, SEXP);
SEXP _borvik_tane_lda_infer(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _borvik_tane_lda_complete(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                               SEXP, SEXP);
SEXP _borvik_tane_completion_split(SEXP, SEXP, SEXP, SEXP);
SEXP _borvik_tane_native_engine(SEXP, SEXP);
SEXP _borvik_tane_digamma_engine(SEXP, SEXP);
SEXP _borvik_tane_topic_coherence_cpp(SEXP, SEXP, SEXP, SEXP);
SEXP _borvik_tane_topic_distances(SEXP, SEXP, SEXP, SEXP);
SEXP _borvik_tane_topic_word_terms(SEXP, SEXP);
SEXP _borvik_tane_start_draws(SEXP, SEXP);
}

static const R_CallMethodDef call_entries[] = {
    {"_borvik_tane_lda_online_cpp", (DL_FUNC)&_borvik_tane_lda_online_cpp,
     11},
    {"_borvik_tane_lda_fit", (DL_FUNC)&_borvik_tane_lda_fit, 7},
    {"_borvik_tane_lda_model_lambda", (DL_FUNC)&_borvik_tane_lda_model_lambda,
     3},
    {"_borvik_tane_lda_infer", (DL_FUNC)&_borvik_tane_lda_infer, 8},
    {"_borvik_tane_lda_complete", (DL_FUNC)&_borvik_tane_lda_complete, 10},
    {"_borvik_tane_completion_split",
     (DL_FUNC)&_borvik_tane_completion_split, 4},
    {"_borvik_tane_native_engine", (DL_FUNC)&_borvik_tane_native_engine, 2},
    {"_borvik_tane_digamma_engine", (DL_FUNC)&_borvik_tane_digamma_engine, 2},
    {"_borvik_tane_topic_coherence_cpp",
     (DL_FUNC)&_borvik_tane_topic_coherence_cpp, 4},
    {"_borvik_tane_topic_distances", (DL_FUNC)&_borvik_tane_topic_distances,
     4},
    {"_borvik_tane_topic_word_terms", (DL_FUNC)&_borvik_tane_topic_word_terms,
     2},
    {"_borvik_tane_start_draws", (DL_FUNC)&_borvik_tane_start_draws, 2},
    {NULL, NULL, 0}};

extern "C" void R_init_borvik_tane(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  borvik::boundary::register_held_matrix_class(dll);
}
