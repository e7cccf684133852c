// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted platform that goes along with everything, for driving commands
// on generated or fuzzed input: every prompt gets its proposed answer (or 1),
// every box Yes or OK, open dialogs the input, save dialogs the output. Also
// the byte-level file helpers of the tests and fuzz targets that use it.
// Header only, so that the fuzz targets can include it too.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "workspace/scripted.h"

namespace xandor::test {

class AnsweringPlatform : public ScriptedPlatform {
 public:
  AnsweringPlatform(std::string input, std::string output) : input_(std::move(input)), output_(std::move(output)) {
    SetClock({2026, 12, 22, 3, 37, 21});
  }
  std::string InputBox(const std::string&, const std::string&, const std::string& proposed) override {
    return proposed.empty() ? "1" : proposed;
  }
  MsgResult MsgBox(const std::string&, MsgButtons b, const std::string&, MsgResult) override {
    return b == MsgButtons::YesNo || b == MsgButtons::YesNoCancel ? MsgResult::Yes : MsgResult::OK;
  }
  std::optional<std::string> FileDialog(const FileDialogRequest& r, std::string& name) override {
    name = r.save ? output_ : input_;
    return name;
  }

 private:
  std::string input_, output_;
};

// A folder of this process under the temporary folder, made on first use.
inline std::string ProcessFolder(const std::string& prefix) {
  auto p = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
  std::filesystem::create_directories(p);
  return p.string();
}

// The whole file, or nothing when it cannot be read.
inline std::string FileBytes(const std::string& path) {
  std::string data;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
  }
  return data;
}

}  // namespace xandor::test
