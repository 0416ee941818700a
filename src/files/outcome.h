// What a call that may fail tells its caller: that it worked, or why not in
// one line for the user. The one way a failure is handed up from the files
// layer to whoever tells the user (the system calls beneath it give their
// errno value, and the few that must stay async-signal-safe nothing else).
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] Outcome {
 public:
  // It worked.
  Outcome() = default;
  // It did not: message names what failed and why ("cannot write a.png: No
  // space left on device"); error is the errno value behind it where the
  // system gave one, for a caller that takes another way on some of them.
  static Outcome failed(std::string message, int error = 0) {
    Outcome outcome;
    outcome.failed_ = true;
    outcome.message_ = std::move(message);
    outcome.error_ = error;
    return outcome;
  }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }
  int error() const { return error_; }

 private:
  bool failed_ = false;
  int error_ = 0;
  std::string message_;
};
