/*
 * Turns an entry of a parameter file into a new entry centred on a minibrot inside its view.
 * run_nucleus reads the entry, makes a deep frame of it from the deep view if it has one and
 * otherwise from the plain view, and hands the frame to find_nucleus. The frame found gets its
 * iteration limit, becomes a deep view again and is printed through deep_entry_text. Input that
 * cannot be used ends with EXIT_REEL_USAGE, a failed search or write with EXIT_REEL_FAILED.
 */
#include "reel/nucleus_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arith/decimal.h"
#include "deep/nucleus.h"
#include "formats/entry_format.h"
#include "formats/number_format.h"
#include "formats/parameter_file.h"
#include "formats/printable.h"
#include "reel/reel.h"
#include "reel/run_report.h"

// Corners and limit are approximations for readers of plain entries; the exact view travels in the
// last field of the head line.
std::string deep_entry_text(long number, const DeepEntry& view) {
  using namespace entry_format;
  const double cx = decimal_value(view.center_re), cy = decimal_value(view.center_im);
  const double hw = decimal_value(view.half_width), hh = decimal_value(view.half_height);
  // The explorer's nearest: its corners and a limit it can count.
  const std::string corners =
      joined({format_real_19g(cx - hw), format_real_19g(cx + hw), format_real_19g(cy - hh), format_real_19g(cy + hh)});
  // Only this copy of the limit is capped at MOST_MAXITER; the deep field keeps the full one.
  const std::string limit = std::to_string(std::min<std::uint32_t>(view.limit, MOST_MAXITER));
  DeepFrame frame;
  std::string error;
  // Stays "0" when the view's decimals make no frame.
  std::string diameter = "0";
  if (deep_frame_from_view(view, frame, error)) {
    // The diameter is twice the half diagonal: half sides 3 and 4 give hypot 5, doubled to 10.
    // MPFR keeps sizes too small for a double.
    BigReal d(64);
    mpfr_hypot(d.get(), frame.half_width.get(), frame.half_height.get(), MPFR_RNDN);
    mpfr_mul_2ui(d.get(), d.get(), 1, MPFR_RNDN);
    diameter = decimal_from_mpfr(d.get(), 6);
  }
  const std::string deep = view.center_re + "/" + view.center_im + "/" + view.half_width + "/" + view.half_height +
                           "/" + std::to_string(view.limit);
  return head_line(number, diameter, limit, {}, deep) + reset_line(corners, limit) + colour_line() + close_line();
}

int run_nucleus(const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) {
    report("usage: " + std::string(REEL_PROGRAM) + " --nucleus FILE [N]");
    return EXIT_REEL_USAGE;
  }
  // Without N this stays 0, which asks for the last entry; place receives the entry's real
  // position for the messages.
  long n = 0;
  if (args.size() == 3) {
    const auto number = parse_whole(args[2], 1, 99999999, 8);
    if (!number) {
      report("the entry number is not a whole number from 1: \"" + printable(args[2]) + "\"");
      return EXIT_REEL_USAGE;
    }
    n = *number;
  }
  long place = 0;
  Keyframe read{};
  if (const Outcome outcome = read_entry_of_file(args[1], n, read, &place); !outcome.ok()) {
    report(outcome.message());
    return EXIT_REEL_USAGE;
  }
  const Keyframe* const entry = &read;
  std::string error;
  if (entry->view.param_re != 0.0 || entry->view.param_im != 0.0) {
    report("the " + ordinal(place) + " entry of " + printable(args[1]) +
           " has a perturbation: minibrots are found for views without one");
    return EXIT_REEL_USAGE;
  }
  DeepFrame within;
  if (entry->deep) {
    if (!deep_frame_from_view(*entry->deep, within, error)) {
      report(error);
      return EXIT_REEL_USAGE;
    }
  } else {
    deep_frame_from_reel_view(entry->view, within);
  }
  Nucleus found;
  if (!find_nucleus(within, NUCLEUS_MOST_PERIOD, NUCLEUS_FILL, found, error)) {
    report("the " + ordinal(place) + " entry of " + printable(args[1]) + ": " + error);
    return EXIT_REEL_FAILED;
  }
  // The limit never drops below the entry's own, apart from the final clamp: with 1000 there,
  // period 100 gives 6400, while period 10 gives only 640 and 1000 stands.
  found.frame.limit = static_cast<std::uint32_t>(std::clamp<long>(
      std::max<long>(static_cast<long>(within.limit), found.period * NUCLEUS_LIMIT_PER_PERIOD), 1, MOST_DEEP_LIMIT));
  const DeepView view = deep_view_from_frame(found.frame);
  std::fprintf(stderr, "%s: the minibrot of period %ld inside the %s entry, size about %s\n", REEL_PROGRAM,
               found.period, ordinal(place).c_str(), decimal_from_mpfr(found.size.get(), 3).c_str());
  const std::string text = deep_entry_text(1, view);
  std::fputs(text.c_str(), stdout);
  // Flushing here lets a failed write show in the exit status.
  return std::fflush(stdout) == 0 ? 0 : EXIT_REEL_FAILED;
}
