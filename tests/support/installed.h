// Tests that need a program another package brings (ffmpeg, say). Without it
// such a test skips on a developer's machine; under continuous integration
// (CI=true) every package comes from scripts/bootstrap, so a missing one is a
// fault of the bootstrap and the test fails instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

inline bool running_under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Whether each program of a space-separated list is on the PATH.
inline bool programs_installed(const std::string& programs) {
  std::string command = "true";
  for (std::size_t at = 0; at < programs.size();) {
    const std::size_t end = std::min(programs.find(' ', at), programs.size());
    if (end > at) command += " && command -v " + programs.substr(at, end - at) + " >/dev/null 2>&1";
    at = end + 1;
  }
  return std::system(command.c_str()) == 0;
}

// Skips the test (fails it under CI) unless every program is on the PATH.
#define REQUIRE_PROGRAMS(programs)                                                  \
  do {                                                                              \
    if (!programs_installed(programs)) {                                            \
      if (running_under_ci())                                                       \
        FAIL() << programs                                                          \
               << " not installed under CI=true: "                                  \
                  "scripts/bootstrap must install it";                              \
      GTEST_SKIP() << programs << " not installed (scripts/bootstrap installs it)"; \
    }                                                                               \
  } while (false)
