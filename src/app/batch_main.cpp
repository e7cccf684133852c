// xandor-batch [--clock "YYYY-MM-DD HH:MM:SS"] [--strict] SCRIPT; --help, --version
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/batch.h"
#include "workspace/version.h"

namespace {

// Returns the script error status 2 so that main can end with it directly; the text goes to the
// error stream, leaving standard output to the report pad.
int Usage() {
  std::cerr << "usage: xandor-batch [--clock \"YYYY-MM-DD HH:MM:SS\"] [--strict] SCRIPT   (SCRIPT - reads standard input)\n";
  return xandor::kBatchScriptError;
}

// The kernel's link names the running binary itself, so a start through PATH or a symbolic link
// still gives the binary's real folder. Only if the link can't be read is argv0 taken, relative to
// the current folder.
std::string ProgramFolder(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  // A file reaching the size limit is a write failure, not the end.
  std::signal(SIGXFSZ, SIG_IGN);
  xandor::BatchOptions options;
  std::string script;
  // Arguments act in order: --help or --version ends the run at once, but a bad --clock before it
  // ends the run first.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << "usage: xandor-batch [--clock \"YYYY-MM-DD HH:MM:SS\"] [--strict] SCRIPT\n"
                   "Runs the commands of Xandor from a script, answering their prompts, dialogs and\n"
                   "message boxes from the script, and prints the report pad. SCRIPT - reads\n"
                   "standard input.\n"
                   "  --clock T      the date and time the commands see (for reproducible reports)\n"
                   "  --strict       exit 5 when a command ended on its failure line\n"
                   "  -h, --help     show this help and exit\n"
                   "  --version      show the version and exit\n"
                   "See xandor-batch(1) for the script's verbs.\n";
      return 0;
    }
    if (a == "--version") {
      std::cout << xandor::VersionText("xandor-batch") << "\n";
      return 0;
    }
    if (a == "--clock") {
      if (i + 1 >= argc) return Usage();
      // The increment steps over the value, so it is not taken for SCRIPT on the next round.
      options.clock = xandor::ParseClock(argv[++i]);
      if (!options.clock) {
        std::cerr << "--clock wants \"YYYY-MM-DD HH:MM:SS\"\n";
        return xandor::kBatchScriptError;
      }
    } else if (a == "--strict") {
      // A lone "-" also gets here and is kept as the script name; a second name ends in the usage
      // text.
      options.strict = true;
    } else if (script.empty()) {
      script = a;
    } else {
      return Usage();
    }
  }
  if (script.empty()) return Usage();
  std::error_code ec;
  // On failure this leaves an empty folder rather than throwing.
  options.baseFolder = std::filesystem::current_path(ec).string();
  options.programFolder = ProgramFolder(argv[0]);
  // Has to come before any stream is used; the branches above that print all return.
  std::ios::sync_with_stdio(false);
  if (script == "-") return xandor::RunBatch(std::cin, std::cout, std::cerr, options);
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read the script " << script << "\n";
    return xandor::kBatchScriptError;
  }
  return xandor::RunBatch(in, std::cout, std::cerr, options);
}
