// Reading a parameter file back: the whole file, and one entry of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/outcome.h"
#include "formats/keyframe_reader.h"

// The largest parameter file read: far beyond any session's entries.
inline constexpr long MAX_PARAMETER_FILE_BYTES = 64L * 1024 * 1024;

// Why a file at path is not read: it is larger than that.
std::string parameter_file_too_large(const std::string& path);

// Reads the whole file into text.
Outcome read_whole_file(const std::string& path, std::string& text);

// Entry n of the file (from 1, counting every entry in file order, readable
// or not), the last one for n = 0, into `entry`; `place`, when given, is set
// to the number of the entry chosen. When there is no such entry, or it is
// not of the form the explorer writes, or the file cannot be read, the
// outcome says so in one line for the user that names the file.
Outcome read_entry_of_file(const std::string& path, long n, Keyframe& entry, long* place = nullptr);

// The number that read_entry_of_file takes for the last entry of text, when
// that entry is readable; 0 when the text ends otherwise (no entry, or one
// that is not of the form the explorer writes).
long place_of_last_entry(std::string_view text);

// 1st, 2nd, 3rd, 4th, ..., 11th, 12th, 13th, ..., 21st, ...
std::string ordinal(long n);
