// What the C++ libraries of some targets lack, filled in one place.
// WebAssembly's (libc++ 14) has no std::atomic_ref and no std::to_chars for
// double; where the library has them they are used as they are.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Relaxed atomic access to one byte that another thread may read or write
// at the same time.
inline std::uint8_t relaxed_load(const std::uint8_t& byte) {
#if defined(__cpp_lib_atomic_ref)
  return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(byte)).load(std::memory_order_relaxed);
#else
  return __atomic_load_n(&byte, __ATOMIC_RELAXED);
#endif
}

inline void relaxed_store(std::uint8_t& byte, std::uint8_t value) {
#if defined(__cpp_lib_atomic_ref)
  std::atomic_ref<std::uint8_t>(byte).store(value, std::memory_order_relaxed);
#else
  __atomic_store_n(&byte, value, __ATOMIC_RELAXED);
#endif
}

// The shortest decimal that reads back as exactly this double, as
// std::to_chars writes it without a format: fixed or scientific notation,
// whichever is shorter (fixed on a tie), "inf", "-inf", "nan" otherwise.
std::string shortest_decimal(double value);

// The same, found with the C library's correctly rounded printf and strtod
// alone: what shortest_decimal is where the C++ library has no to_chars for
// double. Here so that targets with both can check that they agree.
std::string shortest_decimal_by_printf(double value);
