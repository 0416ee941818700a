// The reference for the software extended format: the x87 itself, through
// long double on x86-64, with every exception masked and its flags read back.
#pragma once

#include <fenv.h>

#include <cstdint>
#include <cstring>

#include "arith/soft_extended.h"

namespace x87 {

inline long double from_bits(ExtendedBits bits) {
  long double value;
  std::memset(&value, 0, sizeof value);
  std::memcpy(&value, &bits.significand, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &bits.sign_exponent, 2);
  return value;
}

inline ExtendedBits to_bits(long double value) {
  ExtendedBits bits{};
  std::memcpy(&bits.significand, &value, 8);
  std::memcpy(&bits.sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  return bits;
}

inline void clear() { feclearexcept(FE_ALL_EXCEPT); }

// The raised exceptions the program unmasks, as the soft type names them.
inline unsigned raised() {
  const int raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  return ((raised & FE_INVALID) ? soft::INVALID_FLAG : 0u) | ((raised & FE_DIVBYZERO) ? soft::DIVIDE_FLAG : 0u) |
         ((raised & FE_OVERFLOW) ? soft::OVERFLOW_FLAG : 0u);
}

// One operation's outcome: the result's bits (or a comparison's truth, a
// double's or an integer's bits in the significand) and the raised flags.
struct Outcome {
  ExtendedBits bits;
  unsigned flags;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

enum class Op {
  ADD,
  SUB,
  MUL,
  DIV,
  SQRT,
  LESS,
  LESS_EQUAL,
  GREATER,
  GREATER_EQUAL,
  EQUAL,
  NOT_EQUAL,
  QUIET_GREATER_EQUAL,
  TO_DOUBLE,
  TRUNCATE
};
inline constexpr const char* OP_NAMES[] = {
    "+", "-", "*", "/", "sqrt", "<", "<=", ">", ">=", "==", "!=", "isgreaterequal", "to double", "truncate"};

// The operation done by the x87. The volatile operands and result keep the
// compiler from folding or moving it out from between the flag calls.
[[gnu::noinline]] inline Outcome run(Op op, ExtendedBits a_bits, ExtendedBits b_bits) {
  volatile long double a = from_bits(a_bits), b = from_bits(b_bits);
  volatile long double result = 0;
  volatile bool truth = false;
  std::uint64_t word = 0;
  clear();
  switch (op) {
    case Op::ADD:
      result = a + b;
      break;
    case Op::SUB:
      result = a - b;
      break;
    case Op::MUL:
      result = a * b;
      break;
    case Op::DIV:
      result = a / b;
      break;
    case Op::SQRT: {
      long double root = a;
      asm volatile("fsqrt" : "+t"(root));
      result = root;
      break;
    }
    case Op::LESS:
      truth = a < b;
      break;
    case Op::LESS_EQUAL:
      truth = a <= b;
      break;
    case Op::GREATER:
      truth = a > b;
      break;
    case Op::GREATER_EQUAL:
      truth = a >= b;
      break;
    case Op::EQUAL:
      truth = a == b;
      break;
    case Op::NOT_EQUAL:
      truth = a != b;
      break;
    case Op::QUIET_GREATER_EQUAL:
      truth = __builtin_isgreaterequal(a, b);
      break;
    case Op::TO_DOUBLE: {
      volatile double stored = a;
      const double copy = stored;
      std::memcpy(&word, &copy, 8);
      break;
    }
    case Op::TRUNCATE: {
      long double value = a;
      std::int64_t whole;
      asm volatile("fisttpll %0" : "=m"(whole) : "t"(value) : "st");
      word = static_cast<std::uint64_t>(whole);
      break;
    }
  }
  const unsigned flags = raised();
  clear();
  switch (op) {
    case Op::ADD:
    case Op::SUB:
    case Op::MUL:
    case Op::DIV:
    case Op::SQRT:
      return {to_bits(result), flags};
    case Op::TO_DOUBLE:
    case Op::TRUNCATE:
      return {{0, word}, flags};
    default:
      return {{0, static_cast<std::uint64_t>(truth)}, flags};
  }
}

}  // namespace x87

// The same operation done by the soft type, without raising faults.
inline x87::Outcome soft_run(x87::Op op, ExtendedBits a_bits, ExtendedBits b_bits) {
  using x87::Op;
  const SoftExtended a = soft::from_bits(a_bits), b = soft::from_bits(b_bits);
  unsigned flags = 0;
  const auto truth = [&](bool signalling, auto accept) {
    return x87::Outcome{{0, static_cast<std::uint64_t>(accept(soft::compare(a, b, signalling, flags)))}, flags};
  };
  using soft::Order;
  switch (op) {
    case Op::ADD: {
      // x + x by its quicker path, whose faults the operator raises.
      if (a_bits == b_bits && !soft::is_special(a) && a.significand != 0 && a.exponent < soft::MAX_EXPONENT) {
        return {soft::to_bits(twice(a)), flags};
      }
      const auto r = soft::add(a, b, 0, flags);
      return {soft::to_bits(r), flags};
    }
    case Op::SUB: {
      const auto r = soft::add(a, b, 1, flags);
      return {soft::to_bits(r), flags};
    }
    case Op::MUL: {
      const auto r = a_bits == b_bits ? soft::square(a, flags) : soft::multiply(a, b, flags);
      return {soft::to_bits(r), flags};
    }
    case Op::DIV: {
      const auto r = soft::divide(a, b, flags);
      return {soft::to_bits(r), flags};
    }
    case Op::SQRT: {
      const auto r = soft::square_root(a, flags);
      return {soft::to_bits(r), flags};
    }
    case Op::LESS:
      return truth(true, [](Order o) { return o == Order::LESS; });
    case Op::LESS_EQUAL:
      return truth(true, [](Order o) { return o == Order::LESS || o == Order::EQUAL; });
    case Op::GREATER:
      return truth(true, [](Order o) { return o == Order::GREATER; });
    case Op::GREATER_EQUAL:
      return truth(true, [](Order o) { return o == Order::GREATER || o == Order::EQUAL; });
    case Op::EQUAL:
      return truth(false, [](Order o) { return o == Order::EQUAL; });
    case Op::NOT_EQUAL:
      return truth(false, [](Order o) { return o != Order::EQUAL; });
    case Op::QUIET_GREATER_EQUAL:
      return truth(false, [](Order o) { return o == Order::GREATER || o == Order::EQUAL; });
    case Op::TO_DOUBLE: {
      const double d = soft::narrow(a, flags);
      std::uint64_t word;
      std::memcpy(&word, &d, 8);
      return {{0, word}, flags};
    }
    case Op::TRUNCATE:
      return {{0, static_cast<std::uint64_t>(soft::truncate(a, flags))}, flags};
  }
  return {};
}
