// The software extended format against the x87: operand pairs, random and
// aimed at the edges, run through every operation on both, bits and raised
// exceptions compared. ZOOMREEL_SOFT_PAIRS sets the number of random pairs
// (the suite runs a few million).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "arith/soft_extended.h"
#include "x87_reference.h"

namespace {

using x87::Op;

constexpr std::uint64_t TOP = 0x8000000000000000u;

ExtendedBits bits(int negative, int field, std::uint64_t significand) {
  return {static_cast<std::uint16_t>((negative << 15) | field), significand};
}

// Operands the random ones rarely hit: zeros, infinities, NaNs of both kinds
// (the default NaN among them), the largest and smallest normals, subnormals,
// pseudo-denormals, and the encodings the x87 refuses.
std::vector<ExtendedBits> edge_values() {
  std::vector<ExtendedBits> values;
  for (int negative = 0; negative < 2; ++negative) {
    for (const ExtendedBits b : {
             bits(negative, 0, 0),                               // zero
             bits(negative, 0x7FFF, TOP),                        // infinity
             bits(negative, 0x7FFF, 0xC000000000000000u),        // quiet NaN (default when negative)
             bits(negative, 0x7FFF, 0xC000000000000001u),        // quiet NaN, payload
             bits(negative, 0x7FFF, 0xFFFFFFFFFFFFFFFFu),        // quiet NaN, largest payload
             bits(negative, 0x7FFF, 0x8000000000000001u),        // signalling NaN
             bits(negative, 0x7FFF, 0xBFFFFFFFFFFFFFFFu),        // signalling NaN, largest payload
             bits(negative, 0x7FFE, 0xFFFFFFFFFFFFFFFFu),        // the largest finite
             bits(negative, 0x7FFE, TOP),                        //
             bits(negative, 1, TOP),                             // the smallest normal
             bits(negative, 1, 0xFFFFFFFFFFFFFFFFu),             //
             bits(negative, 0, 1),                               // the smallest subnormal
             bits(negative, 0, 0x7FFFFFFFFFFFFFFFu),             // the largest subnormal
             bits(negative, 0, 0x4000000000000000u),             //
             bits(negative, 0, TOP),                             // pseudo-denormals
             bits(negative, 0, 0xC000000000000001u),             //
             bits(negative, 16383, TOP),                         // one
             bits(negative, 16383, 0xC000000000000000u),         // one and a half
             bits(negative, 16383 + 63, TOP),                    // 2^63
             bits(negative, 16383 + 62, 0xFFFFFFFFFFFFFFFFu),    // just below 2^63
             bits(negative, 16383 + 1023, 0xFFFFFFFFFFFFF800u),  // the largest double
             bits(negative, 16383 + 1023, 0xFFFFFFFFFFFFFC00u),  // halfway past it
             bits(negative, 16383 - 1022, TOP),                  // the smallest normal double
             bits(negative, 16383 - 1074, TOP),                  // the smallest subnormal double
             bits(negative, 16383 - 1075, TOP),                  // half of it
             bits(negative, 16383, 0x4000000000000000u),         // an unnormal
             bits(negative, 0x7FFF, 0x4000000000000000u),        // a pseudo-NaN
             bits(negative, 0x7FFF, 0),                          // a pseudo-infinity
         }) {
      values.push_back(b);
    }
  }
  return values;
}

// Random operands, one of several kinds, and second operands related to the
// first where the rounding is delicate: nearly equal (cancellation), far
// apart by about the precision (ties and sticky bits), exponents that sum or
// differ to the ends of the range.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t word() { return rng_(); }
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

  std::uint64_t significand() {
    switch (below(9)) {
      case 0:
        return TOP | (word() >> below(64));  // leading zeros after the integer bit
      case 1:
        return TOP | (word() << below(64) >> 1);  // few bits set: products and sums tie
      case 2:
        return 0xFFFFFFFFFFFFFFFFu << below(64);  // runs of ones: carries
      case 3:
        return TOP | (word() & 0x7FF) << below(53);  // a short run anywhere
      case 4:
        return runs();
      case 5:
        return TOP | ((std::uint64_t{1} << below(64)) - 1);  // zeros, then ones to the end
      case 6:
        return ~(std::uint64_t{1} << below(63));  // ones but for a single zero
      default:
        return TOP | word();
    }
  }

  // Long runs of ones and zeros in turn, each up to 40 bits: the sticky and
  // rounding bits then fall inside a run, where a lost or misplaced bit shows.
  std::uint64_t runs() {
    std::uint64_t s = 0;
    int bit = 63;
    bool ones = true;
    while (bit >= 0) {
      const int length = 1 + below(40);
      for (int i = 0; i < length && bit >= 0; ++i, --bit) {
        if (ones) s |= std::uint64_t{1} << bit;
      }
      ones = !ones;
    }
    return s;
  }

  int field() {
    switch (below(8)) {
      case 0:
        return below(0x8000);
      case 1:
        return below(70);  // subnormal results
      case 2:
        return 0x7FFF - 1 - below(70);  // overflowing results
      case 3:
        return 16383 - 1100 + below(120);  // around the double's smallest
      case 4:
        return 16383 + 960 + below(70);  // around the double's largest
      default:
        return 16383 - 80 + below(160);  // ordinary sizes
    }
  }

  ExtendedBits first() {
    if (below(16) == 0) {
      static const std::vector<ExtendedBits> edges = edge_values();
      return edges[static_cast<std::size_t>(below(static_cast<int>(edges.size())))];
    }
    const int negative = below(2);
    const int f = field();
    std::uint64_t s = significand();
    if (f == 0 || below(64) == 0) s = word() >> below(64);  // subnormals, and the odd unnormal
    if (f == 0x7FFF && below(2) == 0) s = TOP;              // infinities
    return bits(negative, f, s);
  }

  ExtendedBits second(ExtendedBits a) {
    const int a_field = a.sign_exponent & 0x7FFF;
    const int negative = below(2);
    switch (below(8)) {
      case 0:
        return a;
      case 1:
        return {static_cast<std::uint16_t>(a.sign_exponent ^ 0x8000), a.significand};
      case 2:  // nearly equal: cancellation, exact compares
        return bits(negative, a_field, a.significand + static_cast<std::uint64_t>(below(5) - 2));
      case 3: {  // apart by about the precision: ties and sticky bits
        const int f = a_field - 60 + below(10);
        return bits(negative, f < 0 ? 0 : f, below(2) ? TOP : significand());
      }
      case 4:
      case 5: {  // a product or quotient at either end of the range
        const int targets[] = {49150 - a_field, 16383 - a_field, a_field - 16384, a_field + 16383};
        const int f = targets[below(4)] + below(140) - 70;
        return bits(negative, f < 0 ? 0 : f > 0x7FFE ? 0x7FFE : f, f <= 0 ? word() >> below(64) : significand());
      }
      default:
        return first();
    }
  }

 private:
  std::mt19937_64 rng_;
};

std::string text(ExtendedBits b) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04X:%016llX", b.sign_exponent, static_cast<unsigned long long>(b.significand));
  return buffer;
}

// Runs every operation on the pair and counts the outcomes that differ,
// printing the first few.
struct Tally {
  long pairs = 0;
  long differences = 0;

  void check(ExtendedBits a, ExtendedBits b) {
    ++pairs;
    for (int i = 0; i <= static_cast<int>(Op::TRUNCATE); ++i) {
      const Op op = static_cast<Op>(i);
      const x87::Outcome want = x87::run(op, a, b), got = soft_run(op, a, b);
      if (want == got) continue;
      if (++differences <= 20) {
        ADD_FAILURE() << text(a) << ' ' << x87::OP_NAMES[i] << ' ' << text(b) << ": x87 " << text(want.bits)
                      << " flags " << want.flags << ", soft " << text(got.bits) << " flags " << got.flags;
      }
    }
  }
};

long pairs_wanted() {
  const char* setting = std::getenv("ZOOMREEL_SOFT_PAIRS");
  if (setting != nullptr && *setting != '\0') return std::strtol(setting, nullptr, 10);
#if defined(ZOOMREEL_SANITIZED)
  return 200000;
#else
  return 2000000;
#endif
}

TEST(SoftExtended, EveryPairOfEdgeValuesMatchesTheX87) {
  const std::vector<ExtendedBits> edges = edge_values();
  Tally tally;
  for (const ExtendedBits a : edges) {
    for (const ExtendedBits b : edges) tally.check(a, b);
  }
  EXPECT_EQ(tally.differences, 0) << "of " << tally.pairs << " pairs";
}

TEST(SoftExtended, RandomPairsMatchTheX87) {
  Operands operands(0x5EED0F80);
  Tally tally;
  const long wanted = pairs_wanted();
  for (long n = 0; n < wanted; ++n) {
    const ExtendedBits a = operands.first();
    tally.check(a, operands.second(a));
  }
  EXPECT_EQ(tally.differences, 0) << "of " << tally.pairs << " pairs";
  std::printf("%ld random pairs, %ld differences\n", tally.pairs, tally.differences);
}

// Significands made of runs, against each other, at exponents where the
// operations' rounding and sticky bits fall inside the runs: equal, one
// apart, a whole significand apart and past it; and products and quotients
// that land below the normal range.
std::vector<std::uint64_t> run_significands() {
  std::vector<std::uint64_t> values;
  for (int k = 0; k < 64; ++k) {
    values.push_back(TOP | ((std::uint64_t{1} << k) - 1));        // 1 0...0 1...1
    values.push_back(0xFFFFFFFFFFFFFFFFu << k);                   // 1...1 0...0
    if (k < 63) values.push_back(TOP | (std::uint64_t{1} << k));  // two bits
    if (k < 63) values.push_back(~(std::uint64_t{1} << k));       // one zero
  }
  for (int length = 2; length <= 32; ++length) {  // 1...1 0...0 1...1 ...
    std::uint64_t s = 0;
    for (int bit = 63; bit >= 0; --bit) {
      if (((63 - bit) / length) % 2 == 0) s |= std::uint64_t{1} << bit;
    }
    values.push_back(s);
  }
  return values;
}

TEST(SoftExtended, RunsOfOnesAndZerosMatchTheX87) {
  const std::vector<std::uint64_t> significands = run_significands();
  const struct {
    int a, b;  // exponent fields
  } fields[] = {{16383, 16383},      {16383, 16382}, {16383, 16383 - 63}, {16383, 16383 - 64},
                {16383, 16383 - 66}, {60, 16300},    {60, 16466},         {0x7FFE, 16384}};
  Tally tally;
  int sign = 0;
  for (const auto& f : fields) {
    for (const std::uint64_t a : significands) {
      for (const std::uint64_t b : significands) {
        sign = (sign + 1) & 3;
        tally.check(bits(sign & 1, f.a, a), bits(sign >> 1, f.b, b));
      }
    }
  }
  EXPECT_EQ(tally.differences, 0) << "of " << tally.pairs << " pairs";
}

// One run of ones after the integer bit, or one run of zeros, at every place
// and of every length: each position a rounding or sticky bit can take, with
// a tie below it or just not (the store to a double drops 11 bits, a
// subnormal any number), against a few partners.
TEST(SoftExtended, EveryRunAtEveryPlaceMatchesTheX87) {
  std::vector<std::uint64_t> windows;
  for (int low = 0; low < 63; ++low) {
    for (int high = low + 1; high <= 63; ++high) {
      const std::uint64_t run = ((std::uint64_t{1} << (high - low)) - 1) << low;
      windows.push_back(TOP | run);
      windows.push_back(TOP | ~run);
    }
  }
  const std::uint64_t partners[] = {
      TOP, TOP | 1, 0xC000000000000000u, 0xFFFFFFFFFFFFFFFFu, 0xAAAAAAAAAAAAAAAAu, 0x8000000000000800u};
  const struct { int a, b; } fields[] = {{16383, 16383}, {16383, 16382}, {16383, 16383 - 64}, {60, 16300}};
  Tally tally;
  for (const auto& f : fields) {
    for (const std::uint64_t a : windows) {
      for (const std::uint64_t b : partners) tally.check(bits(0, f.a, a), bits(1, f.b, b));
    }
  }
  EXPECT_EQ(tally.differences, 0) << "of " << tally.pairs << " pairs";
}

// Widening: every double (subnormals, NaNs of both kinds) and integers load
// exactly, as fldl and fildll do.
TEST(SoftExtended, WideningMatchesTheX87) {
  Operands operands(0xD0B1E);
  long differences = 0;
  for (int n = 0; n < 200000; ++n) {
    std::uint64_t word = operands.word();
    if (n % 4 == 0) word &= 0x800FFFFFFFFFFFFFu;  // subnormals and zeros
    if (n % 4 == 1) word |= 0x7FF0000000000000u;  // infinities and NaNs
    if (n % 8 == 2) word = (word & 0x8000000000000000u) | 0x7FF0000000000000u;
    double value;
    std::memcpy(&value, &word, 8);
    x87::clear();
    volatile double source = value;
    volatile long double loaded = source;
    const x87::Outcome want{x87::to_bits(loaded), x87::raised()};
    unsigned flags = 0;
    const SoftExtended soft_value = soft::widen(value, flags);
    if (want != x87::Outcome{soft::to_bits(soft_value), flags} && ++differences <= 10) {
      ADD_FAILURE() << std::hex << word << ": x87 " << text(want.bits) << ", soft " << text(soft::to_bits(soft_value));
    }
    const auto whole = static_cast<std::int64_t>(operands.word() >> operands.below(64)) * (n % 2 ? -1 : 1);
    volatile std::int64_t integer = whole;
    const long double exact = integer;
    if (x87::to_bits(exact) != soft::to_bits(SoftExtended{whole}) && ++differences <= 10) {
      ADD_FAILURE() << whole << ": x87 " << text(x87::to_bits(exact)) << ", soft "
                    << text(soft::to_bits(SoftExtended{whole}));
    }
  }
  const long double lowest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(x87::to_bits(lowest), soft::to_bits(SoftExtended{std::numeric_limits<std::int64_t>::min()}));
  const long double highest = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(x87::to_bits(highest), soft::to_bits(SoftExtended{std::numeric_limits<std::uint64_t>::max()}));
  EXPECT_EQ(differences, 0);
}

// The operators raise the program's faults where the x87 with invalid,
// division by zero and overflow unmasked traps, and only there.
TEST(SoftExtended, OperatorsRaiseTheFaultsTheX87Traps) {
  const SoftExtended huge{1e300}, nan = soft::from_bits(bits(0, 0x7FFF, 0xC000000000000000u));
  const SoftExtended largest = soft::from_bits(bits(0, 0x7FFE, 0xFFFFFFFFFFFFFFFFu));
  const struct {
    const char* what;
    void (*operation)(SoftExtended, SoftExtended);
    const char* message;
  } cases[] = {
      {"product past the range",
       [](SoftExtended a, SoftExtended) { (void)(a * a * a * a * a * a * a * a * a * a * a * a * a * a * a * a * a); },
       "Overflow"},
      {"sum past the range", [](SoftExtended, SoftExtended l) { (void)(l + l); }, "Overflow"},
      {"store past the double range", [](SoftExtended a, SoftExtended) { (void)to_double(a * a); }, "Overflow"},
      {"division by zero", [](SoftExtended a, SoftExtended) { (void)(a / SoftExtended{0}); }, "Divide by 0"},
      {"zero over zero", [](SoftExtended, SoftExtended) { (void)(SoftExtended{0} / SoftExtended{0.0}); }, "Domain"},
      {"ordered comparison with a NaN", [](SoftExtended, SoftExtended n) { (void)(n < SoftExtended{1}); }, "Domain"},
      {"square root of a negative", [](SoftExtended, SoftExtended) { (void)sqrt(SoftExtended{-2}); }, "Domain"},
      {"truncation of a NaN", [](SoftExtended, SoftExtended n) { (void)truncate_to_int64(n); }, "Domain"},
      {"truncation past 2^63", [](SoftExtended a, SoftExtended) { (void)truncate_to_int64(a); }, "Domain"},
  };
  for (const auto& c : cases) {
    const SoftExtended second = std::string(c.what) == "sum past the range" ? largest : nan;
    EXPECT_EXIT(
        {
          enable_arithmetic_traps();
          c.operation(huge, second);
        },
        testing::ExitedWithCode(1), std::string("^Floating point error: ") + c.message + "\\.\n$")
        << c.what;
  }
  // In a thread whose faults are masked (as the x87's are until a thread
  // unmasks them) the masked results stand.
  disable_arithmetic_traps();
  EXPECT_TRUE(isinf(to_double(huge * huge)));
  EXPECT_TRUE(isnan(SoftExtended{0} / SoftExtended{0.0}));
  EXPECT_TRUE(isinf(largest + largest));
  // Quiet comparisons, and == and !=, let a quiet NaN through.
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != SoftExtended{1});
  EXPECT_FALSE(isgreaterequal(nan, SoftExtended{9}));
  EXPECT_TRUE(isnan(nan + SoftExtended{1}));
  EXPECT_EQ(truncate_to_int64(SoftExtended{-2.5}), -2);
  EXPECT_EQ(to_double(SoftExtended{0.1} * SoftExtended{3}), static_cast<double>(static_cast<long double>(0.1) * 3));
}

}  // namespace
