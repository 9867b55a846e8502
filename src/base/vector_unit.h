#ifndef QUARN_BASE_VECTOR_UNIT_H_
#define QUARN_BASE_VECTOR_UNIT_H_

// Which vector unit the byte searches may use, decided in this one place.
//
// QUARN_X86_VECTOR is defined, and the intrinsics are at hand, where the
// compiler targets x86-64 and takes the GNU vector intrinsics. SSE2 is then
// always there; AVX2 only where has_avx2() says so, which is why its code
// is built per function with the avx2 target attribute, never for the whole
// program. Elsewhere the searches fall back to byte loops and the C library.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARN_X86_VECTOR 1
#include <immintrin.h>
#endif

#ifdef QUARN_X86_VECTOR
// Whether this processor runs AVX2 code; asked of it once per process.
inline bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#endif

#endif  // QUARN_BASE_VECTOR_UNIT_H_
