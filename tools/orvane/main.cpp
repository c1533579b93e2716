// orvane: the notes core from a shell.

#include <clocale>
#include <cstring>
#include <iostream>

#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {

const std::vector<Command>& commands() {
  static const std::vector<Command> list{
      {"tree",
       "tree DIR [--sort name|creationDate|modificationDate|kind] [--descending] [--folders-first]\n"
       "         [--visible everything|markdownOnly|markdownAndImages] [--hidden] [--filter TEXT] [--json]",
       runTree},
      {"watch", "watch DIR [tree options] [--json]", runWatch},
      {"grant", "grant add FOLDER | grant list | grant which PATH [--outermost]  [--json]", runGrant},
      {"default-folder", "default-folder [choose DIR | use-built-in | use-last-chosen] [--json]", runDefaultFolder},
      {"settings", "settings show PATH [--json]", runSettings},
      {"resolve", "resolve LINK --from NOTE [--workspace DIR] [--json]", runResolve},
      {"find", "find QUERY [--workspace DIR] [--limit N] [--json]", runFind},
      {"links", "links DIR [--json]", runLinks},
      {"headings", "headings NOTE [--json]", runHeadings},
      {"new-note", "new-note DIR [--name NAME] [--extension EXT] [--workspace DIR] [--json]", runNewNote},
      {"new-folder", "new-folder DIR [--name NAME] [--workspace DIR] [--json]", runNewFolder},
      {"duplicate", "duplicate PATH... [--workspace DIR] [--json]", runDuplicate},
      {"rename", "rename PATH NAME [--workspace DIR] [--json]", runRename},
      {"move", "move PATH... DIR [--workspace DIR] [--json]", runMove},
      {"copy", "copy PATH... DIR [--workspace DIR] [--json]", runCopy},
      {"trash", "trash PATH... [--workspace DIR] [--json]", runTrash},
      {"presentation", "presentation [show | set KEY VALUE] [--json]", runPresentation},
      {"pack", "pack NOTE --as textbundle|textpack|nimbo [-o OUT] [--force] [--workspace DIR] [--json]", runPack},
      {"unpack", "unpack PACKAGE -o DIR [--json]", runUnpack},
      {"assets", "assets NOTE [--workspace DIR] [--json]", runAssets},
      {"add-asset", "add-asset NOTE FILE [--workspace DIR] [--json]", runAddAsset},
  };
  return list;
}

namespace {
void printUsage(std::ostream& out) {
  out << "usage: orvane COMMAND [ARGS...]\n\ncommands:\n";
  for (const auto& command : commands()) out << "  orvane " << command.synopsis << "\n";
}
}  // namespace

}  // namespace orvane::cli

int main(int argc, char** argv) {
  using namespace orvane::cli;
  std::setlocale(LC_ALL, "");
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    printUsage(argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? kExitUsage : kExitOK;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& command : commands()) {
    if (command.name != std::string(argv[1])) continue;
    try {
      return command.run(args);
    } catch (const UsageError& error) {
      std::cerr << "orvane " << command.name << ": " << error.message << "\nusage: orvane "
                << command.synopsis << "\n";
      return kExitUsage;
    }
  }
  std::cerr << "orvane: unknown command '" << argv[1] << "'\n";
  printUsage(std::cerr);
  return kExitUsage;
}
