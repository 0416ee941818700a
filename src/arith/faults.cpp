#include "arith/faults.h"

#include "arith/traps.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "files/write_all.h"

namespace {

// Read by the signal handler: a lock-free atomic is safe to load there.
std::atomic<ArithmeticFaultReporter> current_reporter{report_arithmetic_fault};
static_assert(std::atomic<ArithmeticFaultReporter>::is_always_lock_free);

// Nothing more can be done about a report that cannot be written.
void tell(const char* text) { write_all(STDERR_FILENO, text, std::strlen(text)); }

void on_sigfpe(int, siginfo_t* info, void*) {
  ArithmeticFault fault = ArithmeticFault::INVALID;
  switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      fault = ArithmeticFault::DIVIDED_BY_ZERO;
      break;
    case FPE_FLTOVF:
    case FPE_INTOVF:
      fault = ArithmeticFault::OVERFLOWED;
      break;
    default:
      break;
  }
  raise_arithmetic_fault(fault);
}

// Once per process, whichever thread comes first (render workers enable
// their traps too).
void install_handler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = on_sigfpe;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
  });
}

}  // namespace

void enable_arithmetic_traps() {
  install_handler();
  unmask_fault_traps();
}

void disable_arithmetic_traps() { mask_all_traps(); }

void raise_arithmetic_fault(ArithmeticFault fault) {
  current_reporter.load()(fault);
  report_arithmetic_fault(fault);
}

ArithmeticFaultReporter set_arithmetic_fault_reporter(ArithmeticFaultReporter reporter) {
  return current_reporter.exchange(reporter != nullptr ? reporter : report_arithmetic_fault);
}

void report_arithmetic_fault(ArithmeticFault fault) {
  switch (fault) {
    case ArithmeticFault::INVALID:
      tell("Floating point error: Domain.\n");
      break;
    case ArithmeticFault::DIVIDED_BY_ZERO:
      tell("Floating point error: Divide by 0.\n");
      break;
    case ArithmeticFault::OVERFLOWED:
      tell("Floating point error: Overflow.\n");
      break;
  }
  _exit(1);
}
