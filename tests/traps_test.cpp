// The arithmetic traps: unmasked only where asked, and held around a
// conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arith/portable.h"
#include "arith/traps.h"

namespace {

TEST(Traps, UnmaskedOnlyWhereAskedAndHeldAroundAConversion) {
  mask_all_traps();
  EXPECT_FALSE(hardware_traps());
  EXPECT_EQ(unmasked_traps(), 0);
  unmask_fault_traps();
#if defined(__x86_64__)
  EXPECT_TRUE(hardware_traps());
#endif
  const int traps = unmasked_traps();
  {
    const TrapsHeld held;
    EXPECT_FALSE(hardware_traps());
    volatile double huge = 1e308;
    volatile double product = huge * 10.0;  // overflows quietly while held
    EXPECT_TRUE(std::isinf(product));
  }
  EXPECT_EQ(unmasked_traps(), traps);
  mask_all_traps();
  set_unmasked_traps(traps);
  EXPECT_EQ(unmasked_traps(), traps);
  mask_all_traps();
}

}  // namespace
