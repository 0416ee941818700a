// zoomreel-render --nucleus FILE [N]: the deep entry of the nucleus of the
// lowest-period minibrot inside entry N's view (the last entry without N),
// framed so that the minibrot fills the picture, on standard output; its
// period and size on standard error.
#pragma once

#include <string>
#include <vector>

// args: the arguments after the program's name, "--nucleus" first.
int run_nucleus(const std::vector<std::string>& args);

// The four lines of an entry numbered `number` that holds the deep view.
std::string deep_entry_text(long number, const struct DeepEntry& view);
