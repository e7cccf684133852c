// A test session with the workbench shown (loaded by "&Unit cell") and an
// empty report pad. The file dialog makes the chosen file's folder current;
// the session puts the folder it started in back when it ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cell/command.h"
#include "cell/model.h"
#include "support/test_support.h"

namespace xandor::cell::test {

struct BenchSession : xandor::test::TestSession {
  BenchSession() {
    Run("mnuRefine");
    session.pad.Replace("");
    platform.ClearHistory();
  }
  ~BenchSession() {
    std::error_code ec;
    std::filesystem::current_path(startFolder_, ec);
  }
  Workbench& w() { return *GetWorkbench(session); }
  Session& s() { return session; }
  // Runs frmRefine.NAME.
  void RunW(const std::string& name) { Run("frmRefine." + name); }
  // Column col of the data grid, rows first..last.
  std::vector<std::string> Column(int col, int first, int last, bool std = false) {
    Grid& g = std ? w().grid1 : w().grid;
    std::vector<std::string> v;
    for (int r = first; r <= last; ++r) v.push_back(g.Text(r, col));
    return v;
  }
  void FillColumn(int col, const std::vector<std::string>& texts, bool std = false) {
    Grid& g = std ? w().grid1 : w().grid;
    for (size_t i = 0; i < texts.size(); ++i) g.SetText(static_cast<int>(i) + 1, col, texts[i]);
  }
  // Prompts shown since the last ClearHistory.
  std::vector<std::string> Prompts() const {
    std::vector<std::string> v;
    for (const auto& h : platform.History())
      if (h.what == "prompt") v.push_back(h.text);
    return v;
  }

 private:
  std::filesystem::path startFolder_ = std::filesystem::current_path();
};

using Texts = std::vector<std::string>;

// Row r of a grid: H, K, L, the column-4 value and the weight.
inline void WriteRow(Grid& g, int r, const std::string& h, const std::string& k, const std::string& l,
                     const std::string& value, const std::string& weight) {
  g.SetText(r, 1, h);
  g.SetText(r, 2, k);
  g.SetText(r, 3, l);
  g.SetText(r, 4, value);
  g.SetText(r, 5, weight);
}

}  // namespace xandor::cell::test
