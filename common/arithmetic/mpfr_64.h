#pragma once

// GNU MPFR with its functions for std::uintmax_t, which holds the 64-bit
// significands on every platform (unsigned long does not on Windows).
#include <cstdint>
#ifndef MPFR_USE_INTMAX_T
#define MPFR_USE_INTMAX_T
#endif
#include <mpfr.h>
