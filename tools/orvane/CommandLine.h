#pragma once
// The command line of `orvane`, on CLI11: every command and sub-command is a CLI11 app with
// its own --help and a --json flag; parsing errors are usage errors (exit 2).

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/orvane/Output.h"

namespace orvane::cli {

// What a parsed command does; answers the exit status.
using Run = std::function<int(Session&)>;

class CommandLine {
 public:
  CommandLine();

  CLI::App& root() { return app_; }
  // A command (or a sub-command of `parent`) with --json; `run` runs it once parsed. A
  // command without `run` only groups sub-commands.
  CLI::App* add(CLI::App& parent, const std::string& name, const std::string& description, Run run = {});

  // How the command's positional arguments read in `overview` when their names cannot say
  // it (one list that ends in a folder: "PATH... DIR").
  void describePositionals(const CLI::App* command, std::string synopsis) {
    positionals_[command] = std::move(synopsis);
  }

  // Parses and runs; answers the exit status.
  int main(int argc, char** argv);

  // `orvane --help`: one synopsis per command, generated from the options.
  std::string overview() const;

 private:
  int usageFailure(const CLI::ParseError& error, const std::vector<std::string>& args);
  const CLI::App* chosen() const;

  CLI::App app_;
  Session session_;
  std::map<const CLI::App*, Run> runs_;
  std::vector<const CLI::App*> order_;
  std::map<const CLI::App*, std::string> positionals_;
};

// A check that the value is one of `values`, naming them all when it is not; the option's
// type name becomes "a|b|c" so that help shows the choices once.
CLI::Option* oneOf(CLI::Option* option, std::vector<std::string> values);

// Every command of the tool, added in the order the help lists them.
void addTreeCommands(CommandLine& cli);      // tree, watch
void addGrantCommands(CommandLine& cli);     // grant, default-folder
void addSettingsCommands(CommandLine& cli);  // settings, presentation
void addLinkCommands(CommandLine& cli);      // resolve, find, links, headings
void addCompleteCommand(CommandLine& cli);   // complete
void addFollowCommand(CommandLine& cli);     // follow
void addShowCommands(CommandLine& cli);      // show, themes
void addFileCommands(CommandLine& cli);      // new-note, new-folder, duplicate, rename, move, copy, trash
void addDocumentCommands(CommandLine& cli);  // pack, unpack, assets, add-asset
void addInsertCommand(CommandLine& cli);     // insert
void addRenameCommands(CommandLine& cli);    // backlinks, rename-heading, undo-last

}  // namespace orvane::cli
