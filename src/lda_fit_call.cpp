// The boundary of _borvik_tane_lda_fit, the one entry of every fit the
// package makes (lda_online(), lda_update(), streams and checkpoints), and
// of _borvik_tane_lda_model_lambda, which reads a held model's lambda.
//
// lda_fit(doc_start, term_ids, counts, num_terms, settings, state, callback):
// - the documents in compressed rows: document d's entries are doc_start[d]
//   .. doc_start[d + 1] - 1 (0-based) of term_ids (0-based) and counts, over
//   num_terms terms; R gives them in term-id order within a document, as
//   the registered routine lays out its triplets, so that the same corpus
//   gives the routine's bits;
// - settings, a named list: num_topics, passes, batch_size, max_iter, tau0,
//   kappa, eta, alpha, threads, total_docs (NA: the documents given), seed
//   (the first pass's uniform value, or NA to draw it), first_batch
//   (minibatches of the first pass to skip), callback_every, gamma (NULL
//   or a documents x topics start), optionally method ("vb", the default
//   when absent or NULL, or "cvb0": collapsed_fit.h) and, optionally,
//   priors (prior_update.h:
//   NULL, or the per-topic alpha, per-element eta, their learning and a
//   start added to a new model's lambda); given priors are set on the model
//   before its first update in this call, and add alpha and eta, the priors
//   at the end, to the result;
// - state: NULL for an empty model, drawn as the registered routine draws
//   it (num_topics x num_terms gamma draws, column by column); list(lambda,
//   updates) for a fit that goes on from an R fit; or the model a previous
//   call returned, which is taken over in place (no copy of lambda);
// - callback: NULL or function(pass, seed, batch, updates, lambda, gamma,
//   interrupted), called after every minibatch with the 1-based pass, the
//   pass's uniform value, the minibatches of the pass done and the update
//   count; lambda and gamma are given every callback_every minibatches
//   (NULL otherwise) and once more, with interrupted = TRUE (and lambda
//   and gamma when callback_every > 0), when the fit is interrupted (or R's check raises an error), before the interrupt
//   goes on. R's .Random.seed is current while it runs. An interrupt never
//   finds lambda half blended: the blend runs without interrupt checks.
// With method "cvb0" the model must be new (state NULL), settings may hold
// sweep_blocks (NULL or a whole number of at least 0: the sweeps' order,
// collapsed_fit.h; 0, synchronous, when absent), and learned priors
// take collapsed_fit.h's steps (priors$learn_after, learn_every); passes
// counts the sweeps, each one update, and the callback is called after
// every sweep with pass = the sweep, batch 1 and no lambda or gamma; gamma
// and callback_every are not used and seed is NA.
// Columns beyond the model's are added before the fit (lda_state.h,
// begin_chunk()). Returns list(Gamma, updates, seed, model): seed is the
// last pass's uniform value, model an external pointer to the model, which
// R keeps for the next call (freed by R's garbage collector, or when its
// lambda is read for the last time, which hands R the model's own lambda).
//
// Random draws, all from R's generator on R's thread: the empty model's, or
// K for each added column, column by column; then per pass the uniform
// value (unless given) and the draws of each minibatch, as in the
// registered routine. The result is the registered routine's, bit for bit,
// at any thread count, on any finite settings (which is why only NA, NaN
// and infinite settings are refused here; R's interface checks the
// ranges). Refused before anything is drawn besides: a thread count below
// 1, a seed outside (0, 1), negative first_batch or callback_every, a
// total_docs below 1, a start lambda or gamma with NaN, infinite or
// negative elements or of other dimensions, a model left mid-update by an
// error, and an update count that would pass 2^31 - 1 in this call.
#include "arma_setup.h"

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collapsed_fit.h"
#include "documents.h"
#include "held_matrix.h"
#include "lda_fit.h"
#include "prior_update.h"
#include "r_boundary.h"
#include "r_services.h"
#include "thread_team.h"

using namespace borvik;

namespace {

// A model R holds between calls. broken: an error or an interrupt ended a
// call after the model's updates began, so it is only fit to be freed.
struct held_model {
  explicit held_model(LDA_State&& s) : state(std::move(s)) {}
  LDA_State state;
  bool broken = false;
};

void free_model(SEXP pointer) {
  delete static_cast<held_model*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

bool is_model(SEXP x) {
  return TYPEOF(x) == EXTPTRSXP && R_ExternalPtrTag(x) == Rf_install("borvik_tane_model");
}

held_model& model_of(SEXP x) {
  held_model* model = static_cast<held_model*>(R_ExternalPtrAddr(x));
  if (model == nullptr) {
    throw std::invalid_argument("state is a model that no longer exists (saved and read back?)");
  }
  return *model;
}

arma::Mat<double> numeric_matrix(SEXP x, const char* name) {
  if (!Rf_isMatrix(x) || TYPEOF(x) != REALSXP) {
    throw std::invalid_argument(std::string(name) + " must be a numeric matrix");
  }
  const Rcpp::NumericMatrix m(x);
  arma::Mat<double> out(m.begin(), m.nrow(), m.ncol());
  boundary::require_finite_non_negative(out.memptr(), out.n_elem, name);
  return out;
}

SEXP list_element(SEXP list, const char* name, const char* list_name) {
  const R_xlen_t i = boundary::element_index(list, name);
  if (i < 0) {
    throw std::invalid_argument(std::string(list_name) + " must be a list with an element \"" +
                                name + "\"");
  }
  return VECTOR_ELT(list, i);
}

struct call_settings {
  fit_settings fit;
  bool collapsed;  // method "cvb0"
  int sweep_blocks;  // the collapsed sweeps' order (collapsed_fit.h): 0 synchronous
  int threads, first_batch, callback_every;
  double total_docs, seed;
  SEXP gamma;
  SEXP priors;
};

// Converted by Rcpp's rules, the last first, as the routine converts its own.
call_settings read_settings(SEXP list) {
  const auto get = [&](const char* name) { return list_element(list, name, "settings"); };
  call_settings s;
  s.priors = boundary::element_or_null(list, "priors");
  const SEXP method = boundary::element_or_null(list, "method");
  const bool method_named = TYPEOF(method) == STRSXP && Rf_length(method) == 1 &&
                            STRING_ELT(method, 0) != NA_STRING;
  const std::string method_name = method_named ? CHAR(STRING_ELT(method, 0)) : "";
  if (!Rf_isNull(method) && method_name != "vb" && method_name != "cvb0") {
    throw std::invalid_argument("settings$method must be NULL, \"vb\" or \"cvb0\"");
  }
  s.collapsed = method_name == "cvb0";
  const SEXP blocks = boundary::element_or_null(list, "sweep_blocks");
  const bool blocks_number = (TYPEOF(blocks) == INTSXP || TYPEOF(blocks) == REALSXP) &&
                             Rf_xlength(blocks) == 1;
  const double blocks_value = blocks_number ? Rf_asReal(blocks) : NA_REAL;
  if (!Rf_isNull(blocks) &&
      !(blocks_value >= 0 && blocks_value <= INT_MAX && blocks_value == std::floor(blocks_value))) {
    throw std::invalid_argument("settings$sweep_blocks must be NULL or one whole number of at least 0");
  }
  s.sweep_blocks = Rf_isNull(blocks) ? 0 : static_cast<int>(blocks_value);
  s.gamma = get("gamma");
  s.callback_every = boundary::scalar_argument<int>(get("callback_every"));
  s.first_batch = boundary::scalar_argument<int>(get("first_batch"));
  s.seed = boundary::scalar_argument<double>(get("seed"));
  s.total_docs = boundary::scalar_argument<double>(get("total_docs"));
  s.threads = boundary::scalar_argument<int>(get("threads"));
  s.fit.alpha = boundary::scalar_argument<double>(get("alpha"));
  s.fit.eta = boundary::scalar_argument<double>(get("eta"));
  s.fit.kappa = boundary::scalar_argument<double>(get("kappa"));
  s.fit.tau0 = boundary::scalar_argument<double>(get("tau0"));
  s.fit.max_iter = boundary::scalar_argument<int>(get("max_iter"));
  s.fit.batch_size = boundary::scalar_argument<int>(get("batch_size"));
  s.fit.num_passes = boundary::scalar_argument<int>(get("passes"));
  s.fit.num_topics = boundary::scalar_argument<int>(get("num_topics"));
  if (s.threads < 1) {
    throw std::invalid_argument(
        s.threads == NA_INTEGER
            ? std::string("threads must be at least 1, not NA")
            : "threads must be at least 1, not " + std::to_string(s.threads));
  }
  boundary::check_finite_settings(s.fit);
  boundary::require_at_least(s.fit.num_passes, 0, "passes");
  boundary::require_at_least(s.callback_every, 0, "callback_every");
  boundary::require_at_least(s.first_batch, 0, "first_batch");
  if (!ISNA(s.total_docs)) boundary::require_finite(s.total_docs, 1, "total_docs");
  // A pass's uniform value as R's generator gives it, or NA to draw one.
  if (!ISNA(s.seed) && !(s.seed > 0 && s.seed < 1)) {
    throw std::invalid_argument(
        "seed must be NA or a number between 0 and 1, not " +
        std::string(std::isnan(s.seed) ? "NaN" : std::to_string(s.seed)));
  }
  return s;
}

struct callback_position {
  int pass = 0;
  double seed = NA_REAL;
  int batches_done = 0;
  int updates_at_last_batch = 0;
};

void call_back(SEXP callback_fun, const callback_position& at,
               const LDA_State& state, bool with_state, bool interrupted) {
  Rcpp::RObject lambda, gamma;
  if (with_state) {
    lambda = boundary::as_r_matrix(state.lambda, "Lambda");
    gamma = boundary::as_r_matrix(state.gamma, "Gamma");
  }
  const Rcpp::Function callback(callback_fun);
  PutRNGstate();
  callback(at.pass, at.seed, at.batches_done, state.completed_updates, lambda,
           gamma, interrupted);
  GetRNGstate();
}

// The passes of a call over the state's documents, with the callbacks.
double run_passes(LDA_State& state, const call_settings& s, SEXP callback,
                  const thread_team& team) {
  const bool has_callback = !Rf_isNull(callback);
  callback_position at;
  at.updates_at_last_batch = state.completed_updates;
  long long batches_in_call = 0;
  bool in_callback = false;
  const std::function<void(int)> after_batch = [&](int b) {
    at.batches_done = b + 1;
    at.updates_at_last_batch = state.completed_updates;
    ++batches_in_call;
    const bool with_state =
        s.callback_every > 0 && batches_in_call % s.callback_every == 0;
    in_callback = true;
    call_back(callback, at, state, with_state, false);
    in_callback = false;
  };
  try {
    for (int pass = 0; pass < s.fit.num_passes; ++pass) {
      at.pass = pass + 1;
      at.seed = pass == 0 && !ISNA(s.seed) ? s.seed : draw_uniform();
      at.batches_done = pass == 0 ? s.first_batch : 0;
      state.fit_pass(at.seed, s.fit.batch_size, pass == 0 ? s.first_batch : 0,
                     s.fit.max_iter, s.fit.tau0, s.fit.kappa, team,
                     has_callback ? after_batch : std::function<void(int)>());
    }
  } catch (const Rcpp::LongjumpException&) {
    if (has_callback && !in_callback) {
      // The update in progress is left out unless its blend finished.
      at.batches_done += state.completed_updates - at.updates_at_last_batch;
      in_callback = true;
      // With the state only when R keeps checkpoints: an interrupt of a
      // plain fit need not wait for a copy of lambda.
      call_back(callback, at, state, s.callback_every > 0, true);
    }
    throw;
  }
  return at.seed;
}

// The sweeps of a collapsed fit, with a callback after each.
double run_sweeps(LDA_State& state, const call_settings& s, const fit_priors& priors,
                  SEXP callback, const thread_team& team) {
  callback_position at;
  const std::function<void(int)> after_sweep = [&](int sweep) {
    at.pass = sweep + 1;
    at.batches_done = 1;
    call_back(callback, at, state, false, false);
  };
  fit_collapsed(state, s.fit.num_passes, {priors.learn_after, priors.learn_every},
                s.sweep_blocks, team,
                Rf_isNull(callback) ? std::function<void(int)>() : after_sweep);
  return NA_REAL;
}

SEXP model_pointer(std::unique_ptr<held_model>& model) {
  SEXP pointer = Rcpp::unwindProtect([&]() -> SEXP {
    SEXP p = PROTECT(R_MakeExternalPtr(model.get(), Rf_install("borvik_tane_model"),
                                       R_NilValue));
    R_RegisterCFinalizerEx(p, free_model, TRUE);
    UNPROTECT(1);
    return p;
  });
  model.release();  // R's from here on
  return pointer;
}

}  // namespace

extern "C" SEXP _borvik_tane_lda_fit(SEXP doc_startSEXP, SEXP term_idsSEXP,
                                     SEXP countsSEXP, SEXP num_termsSEXP,
                                     SEXP settingsSEXP, SEXP stateSEXP,
                                     SEXP callbackSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const call_settings s = read_settings(settingsSEXP);
  const fit_settings& f = s.fit;
  if (!Rf_isNull(callbackSEXP) && !Rf_isFunction(callbackSEXP)) {
    throw std::invalid_argument("callback must be a function or NULL");
  }
  const int num_terms = boundary::scalar_argument<int>(num_termsSEXP);
  boundary::require_at_least(num_terms, 0, "num_terms");

  // The start: a model R holds, an R fit's lambda and update count, or none.
  held_model* held = nullptr;
  arma::Mat<double> lambda_start;
  int start_updates = 0;
  if (is_model(stateSEXP)) {
    held = &model_of(stateSEXP);
    if (held->broken) {
      throw std::invalid_argument(
          "state is a model that an error or an interrupt left in the middle of an update: "
          "go on from a checkpoint or the last fit instead");
    }
    start_updates = held->state.completed_updates;
  } else if (!Rf_isNull(stateSEXP)) {
    start_updates = boundary::scalar_argument<int>(list_element(stateSEXP, "updates", "state"));
    boundary::require_at_least(start_updates, 0, "the update count");
    lambda_start = numeric_matrix(list_element(stateSEXP, "lambda", "state"), "lambda");
  }
  const int K = held != nullptr ? held->state.num_topics
                : !Rf_isNull(stateSEXP) ? static_cast<int>(lambda_start.n_rows)
                                        : f.num_topics;
  if (K != f.num_topics) {
    throw std::invalid_argument("num_topics must be the start's " + std::to_string(K) +
                                " topics, not " + std::to_string(f.num_topics));
  }
  // The priors' matrices are checked here, before a held model changes.
  const fit_priors priors = read_priors(s.priors, K);
  if (!priors.start.is_empty() && is_model(stateSEXP)) {
    throw std::invalid_argument("priors$start is for a new model only");
  }
  for (const arma::Mat<double>* m : {&priors.eta, &priors.start}) {
    if (!m->is_empty() && m->n_cols != static_cast<arma::uword>(num_terms)) {
      throw std::invalid_argument("the priors' matrices must have num_terms (" +
                                  std::to_string(num_terms) + ") columns, not " +
                                  std::to_string(m->n_cols));
    }
  }
  if (s.collapsed && !Rf_isNull(stateSEXP)) {
    throw std::invalid_argument("method \"cvb0\" fits a new model only: state must be NULL");
  }
  const bool has_gamma = !Rf_isNull(s.gamma) && !s.collapsed;
  const arma::Mat<double> gamma_start =
      has_gamma ? numeric_matrix(s.gamma, "gamma") : arma::Mat<double>();

  const Rcpp::NumericVector counts(boundary::coerced(countsSEXP, REALSXP));
  const Rcpp::IntegerVector term_ids = boundary::vector_argument(term_idsSEXP);
  const Rcpp::IntegerVector doc_start = boundary::vector_argument(doc_startSEXP);
  if (doc_start.size() < 1) {
    throw std::invalid_argument("doc_start must hold at least one element");
  }
  if (term_ids.size() != counts.size()) {
    throw std::invalid_argument("term_ids and counts must have the same length, not " +
                                std::to_string(term_ids.size()) + " and " +
                                std::to_string(counts.size()));
  }
  if (f.num_topics == 0) {
    throw std::invalid_argument("num_topics must be at least 1, not 0");
  }
  if (f.batch_size < 1) {
    throw std::invalid_argument("batch_size must be at least 1, not " +
                                std::to_string(f.batch_size));
  }
  const int num_docs = static_cast<int>(doc_start.size() - 1);
  // The update count is an int: it must not wrap round in this call.
  const long long batches =
      (static_cast<long long>(num_docs) + f.batch_size - 1) / f.batch_size;
  if (start_updates + static_cast<long long>(f.num_passes) * batches > INT_MAX) {
    throw std::invalid_argument(
        "the update count " + std::to_string(start_updates) + " and " +
        std::to_string(f.num_passes) + " passes of " + std::to_string(batches) +
        " minibatches would exceed 2^31 - 1 updates");
  }
  if (has_gamma && (gamma_start.n_rows != static_cast<arma::uword>(num_docs) ||
                    gamma_start.n_cols != static_cast<arma::uword>(K))) {
    throw std::invalid_argument("gamma must be documents x topics");
  }

  result = boundary::index_errors_as_logic_errors([&]() -> SEXP {
    const user_interrupt_check check;
    const no_poll quiet;
    const thread_team team(s.threads, check);
    const thread_team blend_team(s.threads, quiet);
    // A collapsed fit's entries are its tokens: a zero count holds none.
    const bool drop_zero_counts =
        s.collapsed || (!zero_counts_kept() &&
                        LDA_State::zero_counts_are_inert(f.alpha, f.eta, f.tau0, f.kappa));
    document_set documents = document_set::from_rows(
        doc_start.begin(), static_cast<std::size_t>(num_docs), term_ids.begin(),
        counts.begin(), static_cast<std::size_t>(counts.size()), num_terms,
        drop_zero_counts, team);
    // The collapsed fit indexes its entries by term before its first
    // sweep: a term id out of range is refused before anything is drawn.
    for (std::size_t d = 0; s.collapsed && d < documents.size(); ++d) {
      if (documents.has_bad_term(d)) {
        throw std::invalid_argument("term_ids must lie in 0 .. num_terms - 1 for method \"cvb0\": document " +
                                    std::to_string(d + 1) + " holds one outside");
      }
    }
    const double total_docs = ISNA(s.total_docs) ? num_docs : s.total_docs;

    std::unique_ptr<held_model> fresh;
    if (held == nullptr) {
      fresh.reset(new held_model(
          Rf_isNull(stateSEXP)
              ? LDA_State(num_docs, num_terms, f.num_topics, document_set(), f.eta,
                          f.alpha, team)
              : LDA_State(lambda_start, start_updates, f.tau0, f.kappa, f.eta,
                          f.alpha, team)));
      held = fresh.get();
    }
    LDA_State& state = held->state;
    state.begin_chunk(std::move(documents), num_docs, num_terms, total_docs, team);
    if (has_gamma) state.gamma = gamma_start;
    apply_priors(state, priors, team);

    // The blend team is this call's: the model keeps no pointer past it.
    struct blend_scope {
      LDA_State& state;
      ~blend_scope() { state.blend_team = nullptr; }
    } scope{state};
    state.blend_team = &blend_team;
    double last_seed = NA_REAL;
    try {
      last_seed = s.collapsed ? run_sweeps(state, s, priors, callbackSEXP, team)
                              : run_passes(state, s, callbackSEXP, team);
    } catch (...) {
      if (state.update_count != start_updates) held->broken = true;
      throw;
    }
    Rcpp::Shield<SEXP> gamma(boundary::as_r_matrix(state.gamma, "Gamma"));
    Rcpp::Shield<SEXP> updates(Rf_ScalarInteger(state.completed_updates));
    Rcpp::Shield<SEXP> seed(Rf_ScalarReal(last_seed));
    Rcpp::Shield<SEXP> model(fresh ? model_pointer(fresh) : stateSEXP);
    Rcpp::Shield<SEXP> fitted(boundary::named_list(
        {{"Gamma", gamma}, {"updates", updates}, {"seed", seed}, {"model", model}}));
    return priors.given ? with_priors(fitted, state) : static_cast<SEXP>(fitted);
  });
  return result;
  END_RCPP
}

// list(Lambda, updates) of a model lda_fit() returned: a copy of its lambda,
// or, with release = TRUE (the fit is over), the model's own lambda handed
// to R without a copy (held_matrix.h) and the rest of the model freed, so
// that its memory does not wait for R's garbage collector. dimnames, NULL
// or a list of two, become Lambda's: set here, on a matrix nothing else
// refers to yet, R changes the matrix itself, where R code setting them on
// a held matrix would wrap it in a new object whose every write access
// from native code (Rcpp's, say) copies the whole matrix.
extern "C" SEXP _borvik_tane_lda_model_lambda(SEXP modelSEXP, SEXP releaseSEXP,
                                              SEXP dimnamesSEXP) {
  BEGIN_RCPP
  const bool release = boundary::scalar_argument<bool>(releaseSEXP);
  if (!is_model(modelSEXP)) {
    throw std::invalid_argument("model must be a model that lda_fit() returned");
  }
  if (!Rf_isNull(dimnamesSEXP) && (TYPEOF(dimnamesSEXP) != VECSXP || Rf_length(dimnamesSEXP) != 2)) {
    throw std::invalid_argument("dimnames must be NULL or a list of two");
  }
  held_model& model = model_of(modelSEXP);
  if (model.broken) {
    throw std::invalid_argument(
        "the model was left in the middle of an update by an error or an interrupt");
  }
  Rcpp::Shield<SEXP> updates(Rf_ScalarInteger(model.state.completed_updates));
  SEXP lambda_sexp;
  if (release) {
    arma::Mat<double> matrix;
    std::vector<double> store;
    model.state.release_lambda(matrix, store);
    // From here the model has no lambda: it goes, whatever happens next.
    free_model(modelSEXP);
    lambda_sexp = boundary::held_matrix(std::move(matrix), std::move(store), "Lambda");
  } else {
    lambda_sexp = boundary::as_r_matrix(model.state.lambda, "Lambda");
  }
  Rcpp::Shield<SEXP> lambda(lambda_sexp);
  // R checks the names' lengths against the dimensions (an R error).
  if (!Rf_isNull(dimnamesSEXP)) {
    Rcpp::unwindProtect([&]() -> SEXP {
      Rf_setAttrib(lambda, R_DimNamesSymbol, dimnamesSEXP);
      return R_NilValue;
    });
  }
  return boundary::named_list({{"Lambda", lambda}, {"updates", updates}});
  END_RCPP
}
