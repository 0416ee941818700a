// zoomreel-render --nucleus FILE [N]: the deep entry of the nucleus of the
// lowest-period minibrot inside entry N's view (the last entry without N),
// framed so that the minibrot fills the picture, on standard output; its
// period and size on standard error.
#pragma once

#include <string>
#include <vector>

// How --nucleus and --dive look for a minibrot.
// Periods searched up to this: the view's rectangle is iterated as long.
inline constexpr long NUCLEUS_MOST_PERIOD = 1000000;

// The minibrot's half width in the picture, in its estimated sizes.
inline constexpr double NUCLEUS_FILL = 2.0;

// A limit that shows the minibrot's surroundings: pixels beside a minibrot
// of period p escape after some multiple of p.
inline constexpr long NUCLEUS_LIMIT_PER_PERIOD = 64;

// args: the arguments after the program's name, "--nucleus" first.
int run_nucleus(const std::vector<std::string>& args);

// The four lines of an entry numbered `number` that holds the deep view.
std::string deep_entry_text(long number, const struct DeepEntry& view);
