// kvclient: discovery, a whole workstation session, and a load mode that plays many
// workstations at once. The commands live in client/.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/client/Commands.h"
#include "app/client/Sockets.h"
#include "core/Version.h"

int main(int argc, char** argv) {
  using namespace kv::client;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    (words.empty() ? std::cerr : std::cout) << UsageText();
    return words.empty() ? kExitUsage : kExitOk;
  }
  if (words[0] == "--version") {
    std::cout << "kvclient " << kv::kProgramVersion << "\n";
    return kExitOk;
  }
  const std::vector<std::string> args(words.begin() + 1, words.end());
  // "kvclient session --help" and the like: the usage, which covers every command.
  if (std::find_if(args.begin(), args.end(), [](const std::string& word) {
        return word == "--help" || word == "-h";
      }) != args.end()) {
    std::cout << UsageText();
    return kExitOk;
  }
  RaiseFdLimit();
  if (words[0] == "discover") return RunDiscover(args);
  if (words[0] == "session") return RunSession(args);
  if (words[0] == "load") return RunLoad(args);
  std::cerr << "kvclient: unknown command '" << words[0] << "' (see kvclient --help)\n";
  return kExitUsage;
}
