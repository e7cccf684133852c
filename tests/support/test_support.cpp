/*
 * Gives the tests their temporary folders, whole-file reads and writes, shell and Python runs,
 * sample patterns, and batch scripts run in the process or through the built program. The current
 * folder is shared by the whole process, so TestSession saves and restores it, and a listener sets
 * it back again after each test. A TestSession keeps its pattern and pad from one Run to the next,
 * so a test can chain commands and read the result afterwards.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "app/all_commands.h"
#include "app/batch.h"

namespace xandor::test {

namespace {

// Commands make the chosen file's folder the current folder, and test folders
// are removed when a test ends: every test starts in the folder the program
// started in.
class RestoreFolder : public testing::EmptyTestEventListener {
 public:
  // Built during static initialization, before main, so the folder noted is the one the program
  // started in.
  RestoreFolder() : start_(std::filesystem::current_path()) {}
  void OnTestEnd(const testing::TestInfo&) override {
    std::error_code ec;
    std::filesystem::current_path(start_, ec);
  }

 private:
  std::filesystem::path start_;
};

// The constant exists for the side effect of its initializer. Append hands the listener over to
// GoogleTest, which deletes it.
const bool kFolderRestored = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RestoreFolder);
  return true;
}();

}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The process id separates programs running side by side, the counter separates folders within
  // one process, and the random number covers a process id used again while an old folder remains.
  path_ = std::filesystem::temp_directory_path() /
          ("xandor-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code the removal does not throw, which in a destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string p = File(name);
  WriteFile(p, bytes);
  return p;
}

std::string CommandOutput(const std::string& command, int* status) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return text;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  // The pipe is read to its end first; closing it earlier could break off a command still writing.
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return text;
}

std::vector<double> FirstNumbers(const std::string& path) {
  std::ifstream f(path);
  std::vector<double> out;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    double v;
    // A line that does not begin with a number is skipped: "12.5 300" gives 12.5, "x 3" nothing.
    if (is >> v) out.push_back(v);
  }
  return out;
}

std::string RunPython3(const std::string& script, const std::string& name, int* status) {
  // One file a process: test programs (and builds) run side by side.
  const std::string path = testing::TempDir() + "/xandor_" + name + "_" + std::to_string(::getpid()) + ".py";
  WriteFile(path, script);
  std::string out = CommandOutput("/usr/bin/python3 " + path + " 2>&1", status);
  std::remove(path.c_str());
  return out;
}

void ThreePointPattern(Pattern& p) {
  p.NPoints = 3;
  for (auto* a : {&p.XData, &p.YData, &p.ZData}) a->Resize(3);
  // The arrays count from 1, so x(3) = 10 + 0.02 * 2 = 10.04, which agrees with XEnd.
  for (int i = 1; i <= 3; ++i) {
    p.XData(i) = 10 + 0.02 * (i - 1);
    p.YData(i) = 100 * i;
    p.ZData(i) = 10;
  }
  p.XStart = 10;
  p.XStep = 0.02;
  p.XEnd = 10.04;
  p.HaveX = p.HaveY = p.HaveZ = p.HaveRange = kTrue;
  p.Title = "three";
}

std::string QuartzDbws() {
  std::string dbws = "  10.000   0.020  80.000  quartz\r\n";
  for (int i = 1; i <= 3501; ++i) {
    // The largest value is 3501 * 3 = 10503, so the remainder changes nothing and the values climb
    // evenly from 3. "10503." has six characters, so the padding to eight stays positive.
    const std::string field = std::to_string(i * 3 % 20011) + ".";
    dbws += std::string(8 - field.size(), ' ') + field;
    // Eight fields a line: 3501 = 437 * 8 + 5, so the last line holds five and still gets its line
    // end.
    if (i % 8 == 0 || i == 3501) dbws += "\r\n";
  }
  return dbws;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TestSession::TestSession() : startFolder(std::filesystem::current_path()), session(platform) {
  platform.SetClock(*ParseClock(kTestClock));
  session.Load();
  session.pad.Replace("");
}

TestSession::~TestSession() {
  std::error_code ec;
  std::filesystem::current_path(startFolder, ec);
}

void TestSession::Run(const std::string& name) {
  CommandRunner runner(AllCommands(), session);
  // Throwing makes a misspelt command name fail the test.
  if (!runner.Run(name)) throw std::runtime_error("unknown command " + name);
}

// A closing CR LF adds no empty last line, but one in the middle does count: "a\r\n\r\nb\r\n"
// gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::vector<std::string> TestSession::PadLines() const { return SplitCrLf(Pad()); }

int RunScript(const std::string& script, std::string& out, std::string& err, const std::string& clock,
              const std::string& baseFolder) {
  std::istringstream in(script);
  std::ostringstream o, e;
  BatchOptions options;
  options.clock = ParseClock(clock);
  options.baseFolder = baseFolder.empty() ? std::filesystem::current_path().string() : baseFolder;
  int status = RunBatch(in, o, e, options);
  out = o.str();
  err = e.str();
  return status;
}

int RunBatchBinary(const std::string& script, std::string& out, std::string& err, const std::string& extraArgs) {
  TempDir dir;
  std::string scriptPath = dir.Write("script.txt", script);
  std::string outPath = dir.File("out.txt"), errPath = dir.File("err.txt");
  // extraArgs stands unquoted so that the shell splits it into several arguments; quotes inside it
  // keep a clock with a space in one piece.
  std::string cmd = std::string("'") + XANDOR_BATCH_EXE + "' " + extraArgs + " - < '" + scriptPath + "' > '" +
                    outPath + "' 2> '" + errPath + "'";
  int rc = std::system(cmd.c_str());
  out = ReadFile(outPath);
  err = ReadFile(errPath);
  // -1 lies outside the exit statuses 0 to 255, so an abnormal end cannot be taken for one.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace xandor::test
