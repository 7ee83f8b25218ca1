// The .Call entry of the coherence counts, registered in init.cpp.
#ifndef BORVIK_TANE_TOPIC_COHERENCE_CALL_H
#define BORVIK_TANE_TOPIC_COHERENCE_CALL_H

#include "arma_setup.h"

extern "C" SEXP _borvik_tane_topic_coherence_cpp(SEXP col_ptrSEXP,
                                                 SEXP row_idxSEXP,
                                                 SEXP num_docsSEXP,
                                                 SEXP top_termsSEXP);

#endif
