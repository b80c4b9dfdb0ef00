// The intrinsics of the AVX-512 DES paths (the 32-block and the byte-plane rounds), included
// first by each. The warnings are switched off for the rest of the includer's file.
#pragma once

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12's shift intrinsics start from a deliberately undefined vector and warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif
