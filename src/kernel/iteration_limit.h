// The iteration limit, held in 16 bits as the explorer's count is: a limit
// of 0 stands for 65536, one more than the count can hold.
#pragma once

#include <cstdint>

inline constexpr long MOST_ITERATION_LIMIT = 65536;
// The largest limit the count holds as itself.
inline constexpr long MOST_LIMIT_COUNT = MOST_ITERATION_LIMIT - 1;

// The limit a 16-bit count stands for: 1 .. 65536.
constexpr long effective_limit(std::uint16_t limit) { return limit == 0 ? MOST_ITERATION_LIMIT : limit; }

// The 16-bit count of a limit of 1 .. 65536: 65536 is held as 0.
constexpr std::uint16_t limit_count(long limit) { return static_cast<std::uint16_t>(limit & 0xFFFF); }
