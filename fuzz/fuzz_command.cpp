// Drives one command of the program with the fuzzed bytes as the file chosen
// in its open dialog, with and without a header and with SkipLines 0 and 2;
// a format's reader that has a pure reader is driven through that alone.
// The first byte picks the answers given at prompts and message boxes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/all_commands.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

#include "formats/registry.h"

// XANDOR_FUZZ_COMMAND names the command to drive: compiled in, or, for the
// formats' readers (one program for all, the list from the format
// registry), in the environment.

namespace {

using namespace xandor;

const char* const kAnswers[] = {"0.01", "1", "2", "", "abc", "-1", "100000", "0", "5", "0.6", "3"};

// Answers everything: the input file for open dialogs, a scratch file for
// save dialogs, and a fixed choice for prompts and boxes.
class FuzzPlatform : public ScriptedPlatform {
 public:
  FuzzPlatform(std::string input, std::string output, unsigned choice)
      : input_(std::move(input)), output_(std::move(output)), choice_(choice) {
    SetClock({2026, 12, 22, 3, 37, 21});
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override {
    return kAnswers[(choice_ + prompts_++) % (sizeof kAnswers / sizeof *kAnswers)];
  }
  MsgResult MsgBox(const std::string&, MsgButtons b, const std::string&, MsgResult) override {
    bool first = (choice_ & 1) == 0;
    switch (b) {
      case MsgButtons::OK: return MsgResult::OK;
      case MsgButtons::OKCancel: return first ? MsgResult::OK : MsgResult::Cancel;
      default: return first ? MsgResult::Yes : MsgResult::No;
    }
  }
  std::optional<std::string> FileDialog(const FileDialogRequest& r, std::string& name) override {
    name = r.save ? output_ : input_;
    return name;
  }

 private:
  std::string input_, output_;
  unsigned choice_;
  unsigned prompts_ = 0;
};

std::string Folder() {
  static const std::string folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("xandor-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return folder;
}

}  // namespace

// xylib 1.6 lets what it had read go when a read fails; that is xylib's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libxy.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned choice = data[0];
  std::string input = Folder() + "/input.dat", output = Folder() + "/output.dat";
  if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
#ifdef XANDOR_FUZZ_COMMAND
  static const std::string command = XANDOR_FUZZ_COMMAND;
#else
  static const std::string command = [] {
    const char* c = std::getenv("XANDOR_FUZZ_COMMAND");
    if (!c || !AllCommands().Has(c)) {
      std::fprintf(stderr, "XANDOR_FUZZ_COMMAND names no command\n");
      std::abort();
    }
    return std::string(c);
  }();
#endif
  // A format with a pure reader: that reader alone, on the bytes as they
  // are, with and without a header and with 0 and 2 lines skipped (no
  // session, no file). A refusal hands back no pattern; a pattern read has
  // x and esd columns as long as its intensities, or none.
  if (const FormatDescriptor* f = FormatOfCommand(command); f && f->readData && f->open.name == command) {
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (int variant = 0; variant < 4; ++variant) {
      ReadOptions options;
      options.skipLines = (variant & 1) ? 2 : 0;
      options.withoutHeader = (variant & 2) != 0;
      options.block = 1 + choice % 3;
      const ReadResult r = f->readData(bytes, options);
      const PatternData& d = r.pattern;
      if (!r.ok() && !d.empty()) std::abort();
      if ((!d.x.empty() && d.x.size() != d.y.size()) || (!d.esd.empty() && d.esd.size() != d.y.size())) std::abort();
      if (static_cast<long long>(d.size()) > kMaxPoints) std::abort();
    }
    return 0;
  }
  for (int variant = 0; variant < 4; ++variant) {
    std::remove(output.c_str());
    FuzzPlatform platform(input, output, choice);
    Session s(platform);
    s.Load();
    CommandRunner runner(AllCommands(), s);
    if (command.rfind("frmRefine.", 0) == 0) runner.Run("mnuRefine");
    s.pattern.SkipLines = (variant & 1) ? 2 : 0;
    s.menu.withoutChecked = (variant & 2) != 0;
    try {
      runner.Run(command);
    } catch (const ScriptAbort&) {
    }
    s.files.CloseAllQuietly();
  }
  return 0;
}
