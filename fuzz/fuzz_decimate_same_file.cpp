// SPDX-License-Identifier: GPL-3.0-or-later
// The decimation with its output chosen as its own input, on fuzzed bytes:
// the list is read whole before the output is opened, and the kept block is
// appended through a copy, so afterwards the file is the fuzzed bytes,
// unchanged or followed by a block that ends in the terminator line. No
// temporary file stays and no failure escapes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/all_commands.h"
#include "support/answering_platform.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

#ifndef XANDOR_FUZZ_COMMAND
#error "XANDOR_FUZZ_COMMAND names the decimation to drive"
#endif

namespace {

using namespace xandor;

// The list is both the input and the output; the tolerance prompt gets the
// fuzzed tolerance, every box OK.
class SameFilePlatform : public test::AnsweringPlatform {
 public:
  SameFilePlatform(const std::string& path, std::string tolerance)
      : AnsweringPlatform(path, path), tolerance_(std::move(tolerance)) {}
  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& proposed) override {
    if (prompt.rfind("Input 2 theta", 0) == 0) return tolerance_;
    return AnsweringPlatform::InputBox(prompt, title, proposed);
  }
  MsgResult MsgBox(const std::string&, MsgButtons, const std::string&, MsgResult) override { return MsgResult::OK; }

 private:
  std::string tolerance_;
};

std::string Folder() {
  static const std::string folder = test::ProcessFolder("xandor-fuzz-same-");
  return folder;
}

std::string Read(const std::string& path) { return test::FileBytes(path); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = Folder() + "/list.dat";
  const std::string original(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(original.data(), 1, original.size(), f);
    std::fclose(f);
  }
  static const char* const tolerances[] = {"0.01", "0.0005", "1", "abc"};
  SameFilePlatform platform(path, tolerances[data[0] % 4]);
  Session s(platform);
  s.Load();
  CommandRunner runner(AllCommands(), s);
  runner.Run("mnuRefine");
  const char* cell = (data[0] & 4) ? "5" : "12.5";
  for (int i = 0; i < 6; ++i) s.workbench->SetText(s, "txtRefine(" + std::to_string(i) + ")", i < 3 ? cell : "90");
  s.workbench->SetText(s, "txt", (data[0] & 8) ? "1.5406" : "0.7");
  try {
    runner.Run(XANDOR_FUZZ_COMMAND);
  } catch (const ScriptAbort&) {
  }
  if (runner.LastEscaped()) __builtin_trap();
  const std::string after = Read(path);
  static const std::string end = "   0   0   0      0.      0.   0\r\n";
  if (after != original) {
    if (after.compare(0, original.size(), original) != 0) __builtin_trap();
    if (after.size() < original.size() + end.size() || after.compare(after.size() - end.size(), end.size(), end) != 0)
      __builtin_trap();
  }
  for (const auto& e : std::filesystem::directory_iterator(Folder()))
    if (e.path().filename() != "list.dat") __builtin_trap();
  return 0;
}
