#include "arith/traps.h"

#include <fenv.h>

#include <cstdint>
#include <cstring>

// feenableexcept and its companions are GNU extensions; elsewhere the traps
// stay masked.
#if defined(__GLIBC__) && defined(FE_INVALID) && defined(FE_DIVBYZERO) && defined(FE_OVERFLOW)
#define ZOOMREEL_TRAP_CALLS 1
#else
#define ZOOMREEL_TRAP_CALLS 0
#endif

static_assert(sizeof(fenv_t) <= 64 && alignof(fenv_t) <= 16, "TrapsHeld keeps the environment in place");

namespace {

#if ZOOMREEL_TRAP_CALLS
constexpr int FAULT_TRAPS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
#endif

}  // namespace

bool hardware_traps() {
#if ZOOMREEL_TRAP_CALLS
  return (fegetexcept() & FAULT_TRAPS) == FAULT_TRAPS;
#else
  return false;
#endif
}

void unmask_fault_traps() {
  feclearexcept(FE_ALL_EXCEPT);
#if ZOOMREEL_TRAP_CALLS
  feenableexcept(FAULT_TRAPS);
#endif
}

void mask_all_traps() {
#if ZOOMREEL_TRAP_CALLS
  fedisableexcept(FE_ALL_EXCEPT);
#endif
  feclearexcept(FE_ALL_EXCEPT);
}

int unmasked_traps() {
#if ZOOMREEL_TRAP_CALLS
  return fegetexcept();
#else
  return 0;
#endif
}

void set_unmasked_traps(int traps) {
#if ZOOMREEL_TRAP_CALLS
  fedisableexcept(FE_ALL_EXCEPT & ~traps);
  feenableexcept(traps);
#else
  (void)traps;
#endif
}

TrapsHeld::TrapsHeld() {
  fenv_t environment;
  feholdexcept(&environment);
  std::memcpy(saved_, &environment, sizeof environment);
}

TrapsHeld::~TrapsHeld() {
  fenv_t environment;
  std::memcpy(&environment, saved_, sizeof environment);
  fesetenv(&environment);
}

void set_program_arithmetic(int traps) {
#if defined(__x86_64__) || defined(__i386__)
  // The x87: precision control 11 (64-bit significand), rounding control 00
  // (to nearest), bit 6 set as the processor keeps it, and the exception
  // masks of the six exceptions, which have the bits of their flags.
  const auto unmasked = static_cast<unsigned>(traps & FE_ALL_EXCEPT & 0x3F);
  const auto x87 = static_cast<std::uint16_t>(0x037F & ~unmasked);
  // SSE: the masks are the flags' bits moved up by seven; rounding to
  // nearest, no flush to zero and no denormals read as zero; flags clear.
  const std::uint32_t sse = 0x1F80 & ~(unmasked << 7);
  asm volatile("fnclex\n\tfldcw %0" : : "m"(x87));
  asm volatile("ldmxcsr %0" : : "m"(sse));
#else
  fesetround(FE_TONEAREST);
  feclearexcept(FE_ALL_EXCEPT);
#endif
  set_unmasked_traps(traps);
}

ProgramArithmeticHeld::ProgramArithmeticHeld() {
  fenv_t environment;
  fegetenv(&environment);
  std::memcpy(saved_, &environment, sizeof environment);
  set_program_arithmetic(unmasked_traps());
}

ProgramArithmeticHeld::~ProgramArithmeticHeld() {
  fenv_t environment;
  std::memcpy(&environment, saved_, sizeof environment);
  fesetenv(&environment);
}
