// Runs a piece of a test with its standard output on /dev/full, where every
// write fails with "No space left on device", as on a full disk.
#pragma once

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

// Returns what body said on standard error. What could not be written is
// dropped, so none of it reaches the test's own output afterwards.
inline std::string with_full_stdout(const std::function<void()>& body) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  EXPECT_GE(full, 0) << "no /dev/full";
  dup2(full, STDOUT_FILENO);
  close(full);
  testing::internal::CaptureStderr();
  body();
  const std::string said = testing::internal::GetCapturedStderr();
  __fpurge(stdout);
  std::clearerr(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return said;
}
