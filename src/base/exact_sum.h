#ifndef QUARN_BASE_EXACT_SUM_H_
#define QUARN_BASE_EXACT_SUM_H_

// The type of a sum of counts that must never wrap or saturate: an area's
// sum and the report's total. Each count is a signed 32-bit value, so even
// 2^64 lines of the most extreme count stay far inside 128 bits, and every
// sum a log can give is exact in it.
//
// __int128 is an extension of GCC and Clang, on every 64-bit target they
// build quarn for; __extension__ keeps -Wpedantic quiet about it.

__extension__ typedef __int128 ExactSum;

#endif  // QUARN_BASE_EXACT_SUM_H_
