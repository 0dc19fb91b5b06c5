/*
 * sse2_compat.h - the few SSE2 intrinsics of the token-shape scan, written
 * with WebAssembly SIMD (wasm_simd128.h), so that kdauth.wasm scans tokens 32
 * bytes at a time as the x86-64 library does. Included by src/kdauth.cpp
 * only for a wasm32 target built with -msimd128.
 *
 * Each function has the meaning of the SSE2 intrinsic of the same name on
 * 16 lanes of 8 bits; _mm_movemask_epi8 gives the lanes' top bits as a mask.
 */
#ifndef KDAUTH_SSE2_COMPAT_H
#define KDAUTH_SSE2_COMPAT_H

#include <wasm_simd128.h>

typedef v128_t __m128i;

static inline __m128i _mm_loadu_si128(const __m128i *p) { return wasm_v128_load(p); }
static inline __m128i _mm_set1_epi8(char c) { return wasm_i8x16_splat(static_cast<int8_t>(c)); }
static inline __m128i _mm_add_epi8(__m128i a, __m128i b) { return wasm_i8x16_add(a, b); }
static inline __m128i _mm_cmplt_epi8(__m128i a, __m128i b) { return wasm_i8x16_lt(a, b); }
static inline __m128i _mm_cmpeq_epi8(__m128i a, __m128i b) { return wasm_i8x16_eq(a, b); }
static inline __m128i _mm_or_si128(__m128i a, __m128i b) { return wasm_v128_or(a, b); }
static inline __m128i _mm_and_si128(__m128i a, __m128i b) { return wasm_v128_and(a, b); }
/* SSE2's andnot negates its FIRST operand, WebAssembly's its second */
static inline __m128i _mm_andnot_si128(__m128i a, __m128i b) { return wasm_v128_andnot(b, a); }
static inline int _mm_movemask_epi8(__m128i a) { return static_cast<int>(wasm_i8x16_bitmask(a)); }

#endif /* KDAUTH_SSE2_COMPAT_H */
