/*
 * Describes the command line as a plain table: a Command ties a name and its synopsis to a
 * function pointer, and commands() hands out the list, so a name can be looked up and its run
 * called with the words after it.
 */
#pragma once
// The subcommands of `orvane`. Each takes the arguments after its name and answers the
// process's exit status.

#include <string>
#include <vector>

namespace orvane::cli {

// Holds bare pointers, so the two texts have to live as long as the entry, as string literals do,
// and run cannot carry state of its own.
struct Command {
  const char* name;
  const char* synopsis;
  int (*run)(const std::vector<std::string>& args);
};

int runTree(const std::vector<std::string>& args);
int runWatch(const std::vector<std::string>& args);
int runGrant(const std::vector<std::string>& args);
int runDefaultFolder(const std::vector<std::string>& args);
int runSettings(const std::vector<std::string>& args);
int runResolve(const std::vector<std::string>& args);
int runFind(const std::vector<std::string>& args);
int runLinks(const std::vector<std::string>& args);
int runHeadings(const std::vector<std::string>& args);
int runNewNote(const std::vector<std::string>& args);
int runNewFolder(const std::vector<std::string>& args);
int runDuplicate(const std::vector<std::string>& args);
int runRename(const std::vector<std::string>& args);
int runMove(const std::vector<std::string>& args);
int runCopy(const std::vector<std::string>& args);
int runTrash(const std::vector<std::string>& args);
int runPresentation(const std::vector<std::string>& args);
int runPack(const std::vector<std::string>& args);
int runUnpack(const std::vector<std::string>& args);
int runAssets(const std::vector<std::string>& args);
int runAddAsset(const std::vector<std::string>& args);

const std::vector<Command>& commands();

}  // namespace orvane::cli
