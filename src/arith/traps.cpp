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

// The set unmasked_traps gives: the hardware's bits where there are any,
// and this one for the faults of the software arithmetic, which every
// machine has.
constexpr int SOFTWARE_FAULTS = 1 << 30;
#if ZOOMREEL_TRAP_CALLS
static_assert((FE_ALL_EXCEPT & SOFTWARE_FAULTS) == 0);
#endif

thread_local bool unmasked = false;

}  // namespace

bool faults_unmasked() { return unmasked; }

bool hardware_traps() {
#if ZOOMREEL_TRAP_CALLS
  return (fegetexcept() & FAULT_TRAPS) == FAULT_TRAPS;
#else
  return false;
#endif
}

void unmask_fault_traps() {
  unmasked = true;
  feclearexcept(FE_ALL_EXCEPT);
#if ZOOMREEL_TRAP_CALLS
  feenableexcept(FAULT_TRAPS);
#endif
}

void mask_all_traps() {
  unmasked = false;
#if ZOOMREEL_TRAP_CALLS
  fedisableexcept(FE_ALL_EXCEPT);
#endif
  feclearexcept(FE_ALL_EXCEPT);
}

int unmasked_traps() {
  const int software = unmasked ? SOFTWARE_FAULTS : 0;
#if ZOOMREEL_TRAP_CALLS
  return software | fegetexcept();
#else
  return software;
#endif
}

void set_unmasked_traps(int traps) {
  unmasked = (traps & SOFTWARE_FAULTS) != 0;
#if ZOOMREEL_TRAP_CALLS
  const int hardware = traps & FE_ALL_EXCEPT;
  fedisableexcept(FE_ALL_EXCEPT & ~hardware);
  feenableexcept(hardware);
#endif
}

TrapsHeld::TrapsHeld() : unmasked_(unmasked) {
  unmasked = false;
  fenv_t environment;
  feholdexcept(&environment);
  std::memcpy(saved_, &environment, sizeof environment);
}

TrapsHeld::~TrapsHeld() {
  fenv_t environment;
  std::memcpy(&environment, saved_, sizeof environment);
  fesetenv(&environment);
  unmasked = unmasked_;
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
