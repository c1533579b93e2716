/*
 * Builds the CLI11 tree of commands, turns the process's words into one run of one command, and
 * writes the generated help. Commands are registered through add(), which files a command's Run in
 * runs_ and its place in order_, so the constructor has to finish before main(). After the parse,
 * chosen() walks to the deepest command reached and main() calls its Run with session_. Failed
 * parses go to usageFailure(), which uses the same chosen() to name the command at fault.
 */
#include "tools/orvane/CommandLine.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include <fmt/format.h>

extern "C" const char* orvane_core_version();

namespace orvane::cli {
namespace {

constexpr std::size_t kHelpWidth = 100;

// The command names from the root to `app`, e.g. "grant add".
std::string pathOf(const CLI::App* app) {
  std::string path;
  // The root has no parent, so its own name is left out and the root itself gives an empty path,
  // which usageFailure relies on.
  for (; app && app->get_parent(); app = app->get_parent()) {
    path = path.empty() ? app->get_name() : app->get_name() + " " + path;
  }
  return path;
}

// How one option reads in a synopsis: "DIR", "PATH...", "[--sort KEY]", "-o OUT", "[--hidden]".
std::string synopsisOf(const CLI::Option* option) {
  if (option->get_positional()) {
    std::string name = option->get_name(true);
    if (option->get_items_expected_max() > 1) name += "...";
    return option->get_required() ? name : "[" + name + "]";
  }
  // A short name wins over a long one. An option with neither must not get here: front() needs a
  // name, which is why overview() skips nameless options first.
  std::string name =
      option->get_snames().empty() ? "--" + option->get_lnames().front() : "-" + option->get_snames().front();
  if (!option->get_type_name().empty()) name += " " + option->get_type_name();
  return option->get_required() ? name : "[" + name + "]";
}

// Lays the words out on lines of at most kHelpWidth bytes, breaking only between words. At column
// 90 a 9-byte word ends at 100 and stays, while a 10-byte word would end at 101 and moves to the
// next line. A word too long for a line is written whole.
void wrap(std::string& out, const std::vector<std::string>& words, std::size_t indent, std::size_t continuation) {
  std::size_t column = indent;
  out += std::string(indent, ' ');
  bool first = true;
  for (const auto& word : words) {
    if (!first && column + 1 + word.size() > kHelpWidth) {
      out += '\n' + std::string(continuation, ' ');
      column = continuation;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  out += '\n';
}

bool isFlagJson(const CLI::Option* option) {
  return !option->get_lnames().empty() && option->get_lnames().front() == "json";
}

}  // namespace

CLI::Option* oneOf(CLI::Option* option, std::vector<std::string> values) {
  std::string names = fmt::format("{}", fmt::join(values, "|"));
  // The lambda keeps its own copy of values, since the check runs at parse time, after this call
  // has ended. An empty answer accepts the value. The empty description matters because CLI11
  // appends a validator's description to the type name, which would spoil the a|b|c set below.
  option->check(CLI::Validator(
      [values](std::string& value) -> std::string {
        if (std::find(values.begin(), values.end(), value) != values.end()) return {};
        return fmt::format("'{}' is not one of {}", value, fmt::join(values, ", "));
      },
      ""));
  option->type_name(names);
  return option;
}

CommandLine::CommandLine() : app_("The notes core from a shell.", "orvane") {
  app_.set_help_flag("-h,--help", "Print this help and exit");
  app_.set_version_flag("--version", std::string("orvane ") + orvane_core_version(), "Print the version and exit");
  app_.get_formatter()->column_width(34);
  addTreeCommands(*this);
  addGrantCommands(*this);
  addSettingsCommands(*this);
  addLinkCommands(*this);
  addCompleteCommand(*this);
  addFollowCommand(*this);
  addShowCommands(*this);
  addFileCommands(*this);
  addRenameCommands(*this);
  addDocumentCommands(*this);
  addInsertCommand(*this);
}

CLI::App* CommandLine::add(CLI::App& parent, const std::string& name, const std::string& description, Run run) {
  CLI::App* command = parent.add_subcommand(name, description);
  command->add_flag("--json", session_.json, "Print one JSON document on stdout, also on failure");
  if (run) {
    runs_.emplace(command, std::move(run));
    order_.push_back(command);
  } else {
    command->require_subcommand(1);
  }
  return command;
}

const CLI::App* CommandLine::chosen() const {
  const CLI::App* app = &app_;
  // Without a filter CLI11 answers just the sub-commands that were parsed, so this works after a
  // failed parse too and stops at the last command reached; before any parse it gives the root.
  for (auto subcommands = app->get_subcommands(); !subcommands.empty(); subcommands = app->get_subcommands()) {
    app = subcommands.front();
  }
  return app;
}

std::string CommandLine::overview() const {
  std::string out =
      "usage: orvane COMMAND ARGUMENTS [--json]    (orvane COMMAND --help: what a command takes)\n"
      "       orvane --version\n\n"
      "commands:\n";
  for (const CLI::App* command : order_) {
    std::vector<std::string> words{pathOf(command)};
    if (auto written = positionals_.find(command); written != positionals_.end()) {
      words.push_back(written->second);
    } else {
      for (const CLI::Option* option : command->get_options()) {
        if (option->get_positional()) words.push_back(synopsisOf(option));
      }
    }
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional() || option == command->get_help_ptr() || isFlagJson(option)) continue;
      if (option->get_lnames().empty() && option->get_snames().empty()) continue;
      words.push_back(synopsisOf(option));
    }
    wrap(out, words, 2, 6);
    std::vector<std::string> description;
    std::istringstream text(command->get_description());
    for (std::string word; text >> word;) description.push_back(word);
    wrap(out, description, 8, 8);
  }
  return out;
}

int CommandLine::usageFailure(const CLI::ParseError& error, const std::vector<std::string>& args) {
  // The flag may come after the token that failed, so it is looked for by hand.
  auto end = std::find(args.begin(), args.end(), "--");
  // Words after -- are arguments, so a --json there does not count.
  session_.json = std::find(args.begin(), end, "--json") != end;
  const CLI::App* command = chosen();
  std::string path = pathOf(command);
  std::string message = error.what();
  // A missing positional is a RequiredError too; the test on sub-commands keeps CLI11's own
  // message for that case.
  if (error.get_name() == "RequiredError" && command->get_require_subcommand_min() > 0 &&
      command->get_subcommands().empty()) {
    std::vector<std::string> names;
    for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) {
      names.push_back(sub->get_name());
    }
    message = fmt::format("expected one of {}", fmt::join(names, ", "));
  }
  // A stream's documents are one line each, a usage error's too.
  if (path == "watch") session_.streamed();
  if (session_.json) return session_.finish(session_.usage(message));
  std::cerr << "orvane" << (path.empty() ? "" : " " + path) << ": " << message << '\n'
            << "Run 'orvane" << (path.empty() ? "" : " " + path) << " --help' for what it takes.\n";
  return kExitUsage;
}

int CommandLine::main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << overview();
    return kExitUsage;
  }
  if (args.front() == "help") args.front() = "--help";
  // An unknown first word is a command the user misspelt, not an extra argument.
  auto named = app_.get_subcommands([&](const CLI::App* command) { return command->get_name() == args.front(); });
  if (!args.front().starts_with('-') && named.empty()) {
    return usageFailure(CLI::ParseError("unknown command '" + args.front() + "'", kExitUsage), args);
  }
  // CLI11 derives its help and version exceptions from ParseError, so their handlers have to stand
  // before the general one.
  try {
    // CLI11 takes its words from the back of the vector, so it wants them reversed.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app_.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    const CLI::App* command = chosen();
    // app_.help() passes on to the parsed sub-command, so 'orvane tree --help' prints the help of
    // tree.
    std::string help = command == &app_ ? overview() : app_.help();
    if (session_.json) {
      printJson(Json{{"help", help}});
    } else {
      std::cout << help;
    }
    return kExitOK;
  } catch (const CLI::CallForVersion& version) {
    if (std::find(args.begin(), args.end(), "--json") != args.end()) {
      printJson(Json{{"version", orvane_core_version()}});
    } else {
      std::cout << version.what() << '\n';
    }
    return kExitOK;
  } catch (const CLI::ParseError& error) {
    return usageFailure(error, args);
  }
  const CLI::App* command = chosen();
  auto run = runs_.find(command);
  // A Run exists only for commands that were added with one; a parse that stops anywhere else is a
  // usage error.
  if (run == runs_.end()) {
    CLI::ParseError missing("expected a sub-command", kExitUsage);
    return usageFailure(missing, args);
  }
  return session_.finish(run->second(session_));
}

}  // namespace orvane::cli
