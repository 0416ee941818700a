// Reading the keyframe entries that the explorer appends to "zoomreel.par".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "formats/deep_entry.h"
#include "formats/reel_view.h"

struct Keyframe {
  int line;                       // line of the entry's first line in the file, from 1
  long position;                  // the entry's place among all entries of the file, skipped ones included, from 1
  long number;                    // the number after "ZoomReel" (it restarts at 1 in every session)
  double corners[4];              // as written: xmax, xmin, ymax, ymin
  bool exact;                     // the entry carries the view itself ("view=" on its first line)
  ReelView view;                  // that view when exact, otherwise the one the corners give
  std::string colour_map;         // the NAME of "colors=@NAME": the colour-map file the entry is coloured by
  std::optional<DeepEntry> deep;  // the view at any depth ("deep=" on its first line), where the entry has one
};

struct EntryProblem {
  int line;
  std::string message;  // quotes the file's lines with their unprintable bytes escaped (see printable)
  int entry_line = 0;   // first line of the skipped entry; 0 for lines outside any entry
};

struct KeyframeFile {
  std::vector<Keyframe> keyframes;
  std::vector<EntryProblem> problems;  // one per skipped entry or run of stray lines
};

// Reads every entry of the text; line ends may be CR LF or LF. The comment
// of an entry's first line may end in "view=<cx>/<cy>/<hw>/<hh>", the
// explorer's own centre and signed half extents, exact to the last bit, and
// then in "deep=<cx>/<cy>/<hw>/<hh>/<N>", a view at any depth in decimals
// with its limit (an entry with a perturbation has none). An entry that
// is not of the four-line form the explorer writes is skipped and named in
// problems with the line where it goes wrong; reading resumes at the next
// line that starts an entry. The colouring line names a colour map of any
// name ("colors=@NAME", NAME not empty); where to look for it is the
// reader's business.
KeyframeFile parse_keyframes(std::string_view text);

// The centre and half extents the explorer gets when these four corner
// values, in the order an entry writes them, are given back to it on its
// command line.
ReelView view_from_corners(double xmax, double xmin, double ymax, double ymin, std::uint16_t limit, double param_re,
                           double param_im);
