// The engine's contact with the R interpreter, with start_draws.h (the
// start values in bulk, from R's generator's state): random variates from
// R's generator and the user-interrupt check. Keeping them here lets the rest of
// the engine read as plain numerical code.
//
// All of them must be used on R's main thread, inside the random-number
// scope that the calling entry point holds open for the whole call.
#ifndef BORVIK_TANE_R_SERVICES_H
#define BORVIK_TANE_R_SERVICES_H

#include <csetjmp>

#include "arma_setup.h"
#include "thread_team.h"

namespace borvik {

// One Gamma(shape 100, scale 0.01) variate: mean 1, variance 0.01. Used for
// the registered routine's initial topic-word parameters and every
// document's start values; the threaded fits draw the same values in bulk
// (start_draws.h).
inline double draw_start_value() { return ::Rf_rgamma(100.0, 0.01); }

// One uniform variate on the open interval (0, 1).
inline double draw_uniform() { return ::Rf_runif(0.0, 1.0); }

// Lets R act on a pending user interrupt, or on anything else R checks at
// that point (setTimeLimit() limits, for one). R_CheckUserInterrupt() runs
// under R's unwind protection: if R jumps, the jump is caught, carried up as
// an Rcpp::LongjumpException so that every C++ frame unwinds, and resumed by
// the call wrapper. The caller's handlers thus see R's own interrupt
// condition or error, exactly as for plain R code; a calling handler that
// resumes lets the fit go on.
//
// The check runs once per fixed-point iteration, so it allocates nothing:
// one continuation token, made with the checker and kept while it lives,
// serves every check. R's thread only.
class user_interrupt_check final : public poller {
 public:
  user_interrupt_check() : token_(Rcpp::unwindProtect(&make_token, nullptr)) {}
  ~user_interrupt_check() { ::R_ReleaseObject(token_); }
  user_interrupt_check(const user_interrupt_check&) = delete;
  user_interrupt_check& operator=(const user_interrupt_check&) = delete;

  void operator()() const override {
    std::jmp_buf jump;
    if (setjmp(jump)) {
      // Held once more for the call wrapper, which releases it when it
      // resumes the jump (as Rcpp::unwindProtect does).
      ::R_PreserveObject(token_);
      throw Rcpp::LongjumpException(token_);
    }
    ::R_UnwindProtect(&check, nullptr, &jump_back, &jump, token_);
  }

 private:
  SEXP token_;

  static SEXP make_token(void*) {
    SEXP token = PROTECT(::R_MakeUnwindCont());
    ::R_PreserveObject(token);
    UNPROTECT(1);
    return token;
  }
  static SEXP check(void*) {
    ::R_CheckUserInterrupt();
    return R_NilValue;
  }
  // Back to the setjmp above with a C jump: no exception may cross R's frames.
  static void jump_back(void* jump, Rboolean jumped) {
    if (jumped) std::longjmp(*static_cast<std::jmp_buf*>(jump), 1);
  }
};

}  // namespace borvik

#endif
