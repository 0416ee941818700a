// The keyframe entry's words and their order, for the explorer that writes
// entries and the renderer that reads them back. An entry is four lines,
// each ending in CR LF:
//
//   ZoomReel<n>         { ; diameter=<d>, maxiter=<count>[ view=<cx>/<cy>/<hw>/<hh>][ deep=<cx>/<cy>/<hw>/<hh>/<N>]
//     reset type=mandel corners=<xmax>/<xmin>/<ymax>/<ymin> maxiter=<count>
//     [params=<re>/<im> ]  colors=@zoomreel.map inside=0 bailout=9
//     }
//
// Fields are separated by spaces; a reader takes any run of spaces or tabs.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace entry_format {

// Line ends as the original platform wrote them in text files.
inline constexpr std::string_view LINE_END = "\r\n";

// First line: the name and its number, the opening brace and the comment.
inline constexpr std::string_view NAME = "ZoomReel";
inline constexpr std::string_view OPEN = "{";
inline constexpr std::string_view COMMENT = ";";
inline constexpr std::string_view DIAMETER = "diameter";
inline constexpr std::string_view LIMIT = "maxiter";
// maxiter is the explorer's 16-bit count of the limit: 0 .. 65535, where 0
// stands for 65536.
inline constexpr long MOST_MAXITER = 65535;
inline constexpr std::string_view VIEW = "view";  // the view itself, where the corners cannot hold it
// A view deeper than doubles hold, in decimals, and its limit N (1 to 10^8),
// which the keyframe renderer's tools write (export/deep_entry.h); the
// corners and maxiter then hold the nearest the explorer can, maxiter at
// most 65535.
inline constexpr std::string_view DEEP = "deep";

// Second line: the view as corners.
inline constexpr std::string_view RESET = "reset";
inline constexpr std::string_view TYPE = "type=mandel";
inline constexpr std::string_view CORNERS = "corners";

// Third line: the perturbation, when there is one, and the colouring.
inline constexpr std::string_view PARAMS = "params";
inline constexpr std::string_view COLOURS = "colors=@zoomreel.map";
inline constexpr std::string_view INSIDE = "inside=0";
inline constexpr std::string_view BAILOUT = "bailout=9";

// Fourth line.
inline constexpr std::string_view CLOSE = "}";

// Each line as the explorer writes it, line end included. The values come
// formatted; several values of one field are joined with '/'.
std::string head_line(long number, std::string_view diameter, std::string_view limit, std::string_view view = {},
                      std::string_view deep = {});
std::string reset_line(std::string_view corners, std::string_view limit);
std::string colour_line(std::string_view params = {});
std::string close_line();

// "a/b/c...", the values of one field.
std::string joined(std::initializer_list<std::string> values);

// The lines' forms as the reader's messages show them.
inline constexpr std::string_view HEAD_FORM =
    "ZoomReel<n> { ; diameter=<d>, maxiter=<count> [view=<cx>/<cy>/<hw>/<hh>] [deep=<cx>/<cy>/<hw>/<hh>/<N>]";
inline constexpr std::string_view RESET_FORM = "reset type=mandel corners=<xmax>/<xmin>/<ymax>/<ymin> maxiter=<count>";
// <map> stands for the colour map's name, any bare file name.
inline constexpr std::string_view COLOUR_FORM = "[params=<re>/<im>] colors=@<map> inside=0 bailout=9";

}  // namespace entry_format
