#pragma once
// A program started by a test, running beside it: its standard error read line by line as it
// comes (standard output is dropped), signals sent to it, its exit waited for. Killed if still
// running when the value goes. Tests only.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

class Subprocess {
 public:
  // `environment`: "NAME=value" entries over the test's own environment ("NAME=" alone unsets).
  Subprocess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until a line of standard error contains `text` (counting lines already read after
  // the first `skip` matches); false when the program ended or the time ran out first.
  bool waitForLine(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                   std::size_t skip = 0);
  // Lines read so far containing `text`.
  std::size_t countLines(std::string_view text) const;
  const std::vector<std::string>& lines() const { return lines_; }
  // Reads what arrives within `duration`.
  void readFor(std::chrono::milliseconds duration);

  void signal(int number) const;
  // The exit status (128 + the signal's number when a signal ended it); -1 when it had to be
  // killed after `timeout`.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  bool readSome(int timeoutMilliseconds);

  pid_t pid_ = -1;
  int err_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

}  // namespace orvane::testing
