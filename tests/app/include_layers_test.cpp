// SPDX-License-Identifier: GPL-3.0-or-later
// The include graph of src/ against the layers of docs/architecture.md: the
// table of its first section says what each folder may include, and every
// `#include "folder/file.h"` of src/ must keep to it; the folders' own graph
// and the files' graph have no cycle, and no two units (a .h with its .cpp)
// include each other, the exceptions the document names aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = XANDOR_SOURCE_DIR;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

using Graph = std::map<std::string, std::set<std::string>>;

// The folders of the table and what each may include (other folders of the
// table): the names in backticks of its last column; "every core folder"
// and "everything above" as they say.
struct Layers {
  std::vector<std::string> order;  // as the table lists them
  Graph may;
};

Layers ReadLayers(const std::string& doc) {
  Layers l;
  std::vector<std::pair<std::string, std::string>> rows;
  static const std::regex row(R"(^\| `src/([a-z_]+)/` \|.*\| ([^|]*) \|\s*$)");
  std::istringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) rows.emplace_back(m[1], m[2]);
  }
  for (const auto& r : rows) l.order.push_back(r.first);
  const std::set<std::string> folders(l.order.begin(), l.order.end());
  static const std::regex quoted("`([a-z_]+)`");
  for (size_t i = 0; i < rows.size(); ++i) {
    std::set<std::string>& may = l.may[rows[i].first];
    const std::string& text = rows[i].second;
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it)
      if (folders.count((*it)[1])) may.insert((*it)[1]);
    if (text.find("everything above") != std::string::npos)
      for (size_t j = 0; j < i; ++j) may.insert(rows[j].first);
    if (text.find("every core folder") != std::string::npos)
      for (const std::string& f : {"workspace", "formats", "tools", "cell", "decimate", "pattern", "indexing", "peaks"})
        may.insert(f);
  }
  return l;
}

struct Include {
  std::string from, to;  // paths under src/
};

std::vector<Include> SourceIncludes() {
  std::vector<Include> out;
  static const std::regex inc(R"re(^\s*#\s*include\s+"([^"]+)")re");
  for (const auto& e : fs::recursive_directory_iterator(kSource / "src")) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string from = fs::relative(e.path(), kSource / "src").generic_string();
    std::istringstream lines(ReadAll(e.path()));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, inc)) out.push_back({from, m[1]});
    }
  }
  return out;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find('/')); }
std::string UnitOf(const std::string& path) { return path.substr(0, path.rfind('.')); }

// The strongly connected parts of more than one node (Tarjan).
std::vector<std::vector<std::string>> Cycles(const Graph& g) {
  std::map<std::string, int> index, low;
  std::set<std::string> onStack;
  std::vector<std::string> stack;
  std::vector<std::vector<std::string>> out;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    onStack.insert(v);
    if (auto it = g.find(v); it != g.end())
      for (const std::string& w : it->second) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (onStack.count(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    if (low[v] != index[v]) return;
    std::vector<std::string> part;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      onStack.erase(w);
      part.push_back(w);
    } while (w != v);
    if (part.size() > 1) {
      std::sort(part.begin(), part.end());
      out.push_back(part);
    }
  };
  for (const auto& [v, _] : g)
    if (!index.count(v)) visit(v);
  return out;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

TEST(IncludeLayers, EveryIncludeRunsDownTheDocumentedLayersWithoutCycles) {
  const std::string doc = ReadAll(kSource / "docs" / "architecture.md");
  const Layers layers = ReadLayers(doc);
  // Every folder of src/ has its row, and the rows name each folder once.
  std::set<std::string> present;
  for (const auto& e : fs::directory_iterator(kSource / "src"))
    if (e.is_directory()) present.insert(e.path().filename().string());
  EXPECT_EQ(present, std::set<std::string>(layers.order.begin(), layers.order.end()));
  EXPECT_EQ(layers.order.size(), layers.may.size());
  // The layers themselves are a hierarchy: no folder may include one that
  // may include it, however indirectly.
  EXPECT_TRUE(Cycles(layers.may).empty()) << "the table of docs/architecture.md allows a cycle";

  const std::vector<Include> includes = SourceIncludes();
  ASSERT_GT(includes.size(), 300u);
  Graph files, units;
  for (const Include& i : includes) {
    ASSERT_NE(i.to.find('/'), std::string::npos) << i.from << " includes \"" << i.to << "\" without its folder";
    EXPECT_TRUE(fs::is_regular_file(kSource / "src" / i.to)) << i.from << " includes a missing " << i.to;
    files[i.from].insert(i.to);
    if (UnitOf(i.from) != UnitOf(i.to)) units[UnitOf(i.from)].insert(UnitOf(i.to));
    const std::string a = FolderOf(i.from), b = FolderOf(i.to);
    if (a == b) continue;
    // The GUI entry point is the one file of app that includes ui.
    if (i.from == "app/xandor_main.cpp" && b == "ui") continue;
    const auto may = layers.may.find(a);
    EXPECT_TRUE(may != layers.may.end() && may->second.count(b))
        << "src/" << i.from << " includes src/" << i.to << ": " << a << " may not include " << b;
  }
  for (const auto& part : Cycles(files)) ADD_FAILURE() << "files in a cycle of includes: " << Joined(part);
  // No two units include each other.
  for (const auto& [u, targets] : units)
    for (const std::string& w : targets)
      if (u < w && units.count(w) && units.at(w).count(u)) ADD_FAILURE() << "units that include each other: " << u << " and " << w;
}

}  // namespace
