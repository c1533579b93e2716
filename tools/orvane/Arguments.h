#pragma once
// Command-line arguments of one subcommand: positional values and "--name [value]" options.
// Each command declares which options take a value; anything else undeclared is an error.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::cli {

struct UsageError {
  std::string message;
};

class Arguments {
 public:
  // Throws UsageError for an unknown option or a missing option value.
  Arguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
            const std::set<std::string>& valued);

  const std::vector<std::string>& positional() const { return positional_; }
  bool flag(const std::string& name) const { return flags_.contains(name); }
  std::optional<std::string> value(const std::string& name) const;
  // Every value given for a repeatable option, in order.
  std::vector<std::string> values(const std::string& name) const;

 private:
  std::vector<std::string> positional_;
  std::set<std::string> flags_;
  std::multimap<std::string, std::string> values_;
};

}  // namespace orvane::cli
