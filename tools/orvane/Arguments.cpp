/*
 * Sorts a command's arguments in one pass into positional values, flags and options with values,
 * checking names against the two sets the caller declares. Values go into a multimap, so a
 * repeated option keeps all of them; value and values read them back later.
 */
#include "tools/orvane/Arguments.h"

namespace orvane::cli {

Arguments::Arguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                     const std::set<std::string>& valued) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A one-letter option may also be written with one dash ("-o OUT").
    if (!optionsEnded && arg.size() == 2 && arg[0] == '-' && arg[1] != '-' &&
        valued.contains(arg.substr(1))) {
      if (i + 1 >= args.size()) throw UsageError{"option " + arg + " needs a value"};
      values_.emplace(arg.substr(1), args[++i]);
      continue;
    }
    // A lone "-" is positional, and so is a single-dash word that the branch above did not take.
    if (optionsEnded || arg.size() < 2 || arg.rfind("--", 0) != 0) {
      positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> inlineValue;
    if (auto eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // A flag written as "--name=x" does not match here and is refused as unknown, unless the name
    // is also declared as valued.
    if (flags.contains(name) && !inlineValue) {
      flags_.insert(name);
    } else if (valued.contains(name)) {
      if (inlineValue) {
        values_.emplace(name, *inlineValue);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as it stands, even if it begins with "--".
        values_.emplace(name, args[++i]);
      } else {
        throw UsageError{"option --" + name + " needs a value"};
      }
    } else {
      throw UsageError{"unknown option --" + name};
    }
  }
}

std::optional<std::string> Arguments::value(const std::string& name) const {
  auto range = values_.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  // Equal keys keep their insertion order, so the entry just before the range's end is the latest.
  return std::prev(range.second)->second;  // the last one given wins
}

std::vector<std::string> Arguments::values(const std::string& name) const {
  std::vector<std::string> out;
  auto range = values_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

}  // namespace orvane::cli
