// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-convert: converts many pattern files at once through the commands
// of the menus. See --help.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "app/convert.h"
#include "app/convert_merge.h"
#include "app/convert_options.h"
#include "pattern/commands.h"
#include "workspace/session.h"

namespace {

// Turns the command line into a ConvertOptions and a list of files, then runs either a merge into
// one output or a batch conversion. main reads the arguments one by one and, only behind that
// loop, checks how the options fit together, so a usage error ends the run before a file is read.
// The clock and the program folder are filled in last, and Merge or ConvertFiles does the work.
// The signal handler talks to the batch through two globals, one polled between files, the other
// read once the batch has returned.
constexpr int kUsage = 2;

// Hands back the exit status so that a caller can print the message and leave main in one return
// statement.
int Usage(const std::string& message) {
  std::cerr << "xandor-convert: " << message << "\n" << xandor::ConvertUsageLine() << "\n";
  return kUsage;
}

// The whole text must be the number: "12x" converts to 12 but uses 2 of 3 characters, so it is
// refused. std::stoi throws on empty text and on values outside int, which ends as false too. v
// may have been changed even when the result is false.
bool ToInt(const std::string& s, int& v) {
  try {
    size_t used = 0;
    v = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and leaves as
// 2024 and 3.
xandor::DateTime LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The link in /proc names the running binary even when the shell found it through PATH, where
// argv[0] may be a bare name. Without /proc, argv[0] is resolved against the current folder. The
// error_code overloads keep a failure from throwing.
std::string ProgramFolder(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path().string();
}

// Polled by ConvertFiles between files; once set it stays set for the rest of the process.
std::atomic<bool> stopRequested{false};
// The number of the last stop signal, 0 when none came; it picks the message and the exit status.
// The type is one a signal handler may write.
volatile sig_atomic_t stopSignal = 0;
// Only stores values, since little else is allowed inside a signal handler. The number is stored
// before the flag, so whoever acts on the flag finds a signal number.
extern "C" void StopSignal(int sig) {
  stopSignal = sig;
  stopRequested.store(true);
}

// Rounds to the nearest second, so 89.6 gives "1:30". Minutes do not roll over into hours: 3700
// gives "61:40".
std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// --merge: the files into the one output -o names.
int Merge(const std::vector<std::string>& files, xandor::ConvertOptions o, xandor::pattern::MergeMode mode,
          bool verbose) {
  // With --merge, -o names a file, so the value is taken out of the options before they go on to
  // code for which outputFolder is a folder.
  const std::string output = o.outputFolder;
  o.outputFolder.clear();
  const auto started = std::chrono::steady_clock::now();
  const xandor::MergeOutcome m = xandor::MergeFiles(files, output, mode, o);
  // Converted means here that the input was read. The list is empty when the output path was
  // refused, as that is checked before any reading.
  for (const auto& r : m.inputs) {
    if (r.outcome == xandor::Outcome::Converted) {
      if (verbose) std::cout << r.input << ": " << r.reader << "\n";
      continue;
    }
    std::cerr << r.input << ": " << r.reason << "\n";
  }
  // A refusal means the writer never ran, so m.output holds no result to report. An existing
  // output without --force also counts as status 1.
  if (!m.refusal.empty()) {
    std::cerr << "xandor-convert: " << (m.skipped ? "skipped: " : "") << m.refusal << "\n";
    return 1;
  }
  if (verbose)
    for (const std::string& line : m.notes) std::cout << line << "\n";
  // Printed before the outcome is looked at, so a failed write still shows its warnings.
  for (const std::string& w : m.output.warnings) std::cerr << m.output.output << ": warning: " << w << "\n";
  if (m.output.outcome != xandor::Outcome::Converted) {
    std::cerr << m.output.output << ": " << m.output.reason << "\n";
    return 1;
  }
  char took[64];
  std::snprintf(took, sizeof took, " in %.1f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  std::cout << "merged " << files.size() << " files into " << m.output.output << took << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit fails (EFBIG) through the save's
  // failure path instead of killing the run midway.
  std::signal(SIGXFSZ, SIG_IGN);
  using xandor::ConvertOptions;
  ConvertOptions o;
  // hardware_concurrency may return 0 when the number of cores is unknown; the batch needs at
  // least one job.
  o.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool quiet = false, verbose = false;
  std::optional<xandor::DateTime> clock;
  std::vector<std::string> files;
  std::optional<xandor::pattern::MergeMode> merge;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i past the value, so the loop does not take it for an option or a file. The next
    // argument is taken as it stands, even with a leading dash: --skip -5 reads -5, which the
    // range check then refuses.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    // A lone "-" and an empty argument count as file names, and so does everything behind "--".
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      files.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << xandor::ConvertHelpText();
      return 0;
    } else if (a == "--version") {
      std::cout << xandor::VersionText("xandor-convert") << "\n";
      return 0;
    } else if (a == "--list") {
      std::cout << xandor::FormatListText();
      return 0;
    } else if (a == "--to" || a == "--from" || a == "-o" || a == "--title" || a == "--clock" || a == "--start" ||
               a == "--step") {
      if (!value(v)) return Usage(a + " wants a value");
      if (a == "--to") o.to = v;
      else if (a == "--from") o.from = v;
      else if (a == "-o") o.outputFolder = v;
      else if (a == "--title") o.title = v;
      else if (a == "--start") o.start = v;
      else if (a == "--step") o.step = v;
      else if (!(clock = xandor::ParseClock(v))) return Usage("--clock wants \"YYYY-MM-DD HH:MM:SS\"");
    } else if (a == "--skip" || a == "--block" || a == "-j") {
      int n = 0;
      if (!value(v) || !ToInt(v, n)) return Usage(a + " wants a whole number");
      if (a == "--skip") {
        if (n < 0 || n > 32767) return Usage("--skip wants 0 to 32767");
        o.skip = n;
      } else if (a == "--block") {
        if (n < 1) return Usage("--block wants a number from 1");
        o.block = n;
      } else {
        if (n < 1) return Usage("-j wants a number from 1");
        o.jobs = n;
      }
    } else if (a == "--merge") {
      if (!value(v) || (v != "sum" && v != "mean")) return Usage("--merge wants sum or mean");
      merge = v == "sum" ? xandor::pattern::MergeMode::Sum : xandor::pattern::MergeMode::Mean;
    } else if (a == "--no-header") {
      o.noHeader = true;
    } else if (a == "--strip-ka2") {
      o.steps.stripKa2 = true;
    } else if (a == "--subtract-background") {
      o.steps.subtractBackground = true;
    } else if (a.rfind("--subtract-background=", 0) == 0) {
      // rfind with position 0 matches only at the start, so this is a prefix test. The text behind
      // the first "=" is parsed into a local, which reaches the options only when it parsed.
      xandor::pattern::PolynomialBackgroundOptions poly;
      std::string why;
      if (!xandor::pattern::ParsePolynomialBackground(a.substr(a.find('=') + 1), poly, why))
        return Usage("--subtract-background=poly:N[:LOW-HIGH,...]: " + why);
      o.steps.subtractBackground = true;
      o.steps.polynomialBackground = poly;
    } else if (a == "--axis" || a == "--wavelength" || a == "--source-wavelength" || a == "--smooth" ||
               a == "--rebin" || a == "--normalise") {
      if (!value(v)) return Usage(a + " wants a value");
      if (a == "--axis") {
        if (v == "2theta") o.steps.axis = xandor::XAxis::TwoTheta;
        else if (v == "d") o.steps.axis = xandor::XAxis::D;
        else if (v == "q") o.steps.axis = xandor::XAxis::Q;
        else return Usage("--axis wants 2theta, d or q");
      } else if (a == "--wavelength" || a == "--source-wavelength") {
        const double l = xandor::pattern::ParseWavelength(v);
        // Written as a negation so that NaN is refused too; l <= 0 would let it through.
        if (!(l > 0)) return Usage(a + " wants a wavelength in A or a radiation (\"Cu -K alpha 1\")");
        (a == "--wavelength" ? o.steps.wavelength : o.steps.sourceWavelength) = l;
      } else if (a == "--smooth") {
        int w = 0, order = 0;
        // W points determine a polynomial of order W - 1 at most, hence the order below the width.
        // 5,2 passes, 4,2 fails for its even width and 5,5 for its order.
        if (!xandor::pattern::ParseSmoothing(v, w, order) || w < 3 || w % 2 == 0 || order >= w)
          return Usage("--smooth wants W,O: an odd width from 3 and an order below it");
        o.steps.smoothWidth = w;
        o.steps.smoothOrder = order;
      } else if (a == "--rebin") {
        char* end = nullptr;
        // strtod stops at the first character it cannot use, so end must stand on the terminator.
        // It also accepts "inf" and "nan", which the isfinite and the negated comparison refuse.
        const double s = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || !(s > 0) || !std::isfinite(s)) return Usage("--rebin wants a step above 0");
        o.steps.rebin = s;
      } else {
        // Without "=", eq is npos and substr returns the whole text, so "max" and "max=1000" both
        // give the kind "max". Only the second form sets normaliseValue.
        const size_t eq = v.find('=');
        const std::string kind = v.substr(0, eq);
        if (kind == "max") o.steps.normalise = xandor::pattern::Steps::Normalise::Maximum;
        else if (kind == "monitor") o.steps.normalise = xandor::pattern::Steps::Normalise::Monitor;
        else return Usage("--normalise wants max, max=VALUE, monitor or monitor=REFERENCE");
        if (eq != std::string::npos) {
          char* end = nullptr;
          const std::string num = v.substr(eq + 1);
          const double n = std::strtod(num.c_str(), &end);
          if (num.empty() || *end != '\0' || !(n > 0) || !std::isfinite(n))
            return Usage("--normalise wants a value above 0 behind =");
          o.steps.normaliseValue = n;
        }
      }
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--exact") {
      o.exact = true;
    } else if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (a == "--verbose" || a == "-v") {
      verbose = true;
    } else {
      // Joined spellings such as --to=NAME end here as well; only --subtract-background takes its
      // value that way.
      return Usage("unknown option " + a);
    }
  }
  if (o.to.empty()) return Usage("--to FORMAT is missing");
  const xandor::ConvertFormat* to = xandor::FindConvertFormat(o.to);
  if (!to || !xandor::CanWrite(*to)) return Usage("no writer for \"" + o.to + "\" (see --list)");
  // Refused before any file is read, since the conflict lies between the options and the target
  // format, whatever the files hold.
  if (o.steps.axis && *o.steps.axis != xandor::XAxis::TwoTheta && to->needs.twoTheta) {
    // The writers that take any axis, as "a, b or c".
    std::vector<std::string> free;
    for (const xandor::ConvertFormat* f : xandor::ConvertFormats())
      if (!f->needs.twoTheta && xandor::CanWrite(*f)) free.push_back(f->name);
    std::string list;
    // The first name is tested before the last: a single name is both, and would otherwise get "
    // or " in front.
    for (size_t k = 0; k < free.size(); ++k)
      list += (k == 0 ? "" : k + 1 == free.size() ? " or " : ", ") + free[k];
    return Usage(std::string("--axis ") + (*o.steps.axis == xandor::XAxis::Q ? "q" : "d") + ": " + o.to +
                 " files hold 2 theta; write " + list);
  }
  if (o.from != "auto") {
    const xandor::ConvertFormat* from = xandor::FindConvertFormat(o.from);
    if (!from || from->open.name.empty()) return Usage("no reader for \"" + o.from + "\" (see --list)");
  }
  if (o.noHeader && o.from == "auto") return Usage("--no-header needs --from FORMAT: without a header no content tells it");
  // auto is let through because it can still end at the xylib reader, the fallback.
  if (o.block && o.from != "auto" && o.from != xandor::kFallbackFormat)
    return Usage("--block goes with the xylib reader (--from xylib or auto)");
  if (o.start.has_value() != o.step.has_value()) return Usage("--start and --step go together");
  // The options keep the range as text; strtod serves only to check that the whole text is a
  // number, and its result is dropped.
  for (const auto* v : {&o.start, &o.step}) {
    if (!*v) continue;
    char* end = nullptr;
    std::strtod((*v)->c_str(), &end);
    if ((*v)->empty() || *end != '\0') return Usage("--start and --step want numbers");
  }
  if (files.empty()) return Usage("no FILE given");
  if (merge && files.size() < 2) return Usage("--merge wants two FILEs or more");
  if (merge && o.outputFolder.empty()) return Usage("--merge writes one file: name it with -o FILE");
  o.clock = clock ? *clock : LocalNow();
  o.programFolder = ProgramFolder(argv[0]);
  // Must come before the first output, and so it does: each earlier path that prints also returns.
  // From here on, printf and std::cout must not be mixed, as their order would no longer be kept.
  std::ios::sync_with_stdio(false);
  if (merge) return Merge(files, o, *merge, verbose);

  // Output sent to a file or a pipe gets no progress line and so no control sequences.
  const bool terminal = !quiet && isatty(STDOUT_FILENO);
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  // The rate is the average since the start: 20 of 50 files in 10 s give 2.0 files/s, and the
  // other 30 give "0:15 left". The time left is omitted while the rate is 0, before the first file
  // is done, which also avoids dividing by zero.
  auto show = [&](const xandor::Progress& p) {
    if (!terminal) return;
    const double t = elapsed();
    const double rate = t > 0 ? p.done / t : 0;
    std::string line = "[" + std::to_string(p.done) + "/" + std::to_string(p.total) + "] ";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f files/s", rate);
    line += buf;
    if (rate > 0 && p.done < p.total) line += ", " + Clock((p.total - p.done) / rate) + " left";
    if (!p.current.empty()) line += "  " + std::filesystem::path(p.current).filename().string();
    // The carriage return goes back over the old line and the escape sequence clears what a longer
    // one left behind. With no newline, the flush is what makes it appear.
    std::cout << "\r" << line << "\x1b[K" << std::flush;
  };
  // SIGINT, SIGTERM and SIGHUP stop the run: the files begun are finished,
  // the others skipped, the summary written.
  struct sigaction sa {};
  // sa is zeroed, so SA_RESTART is off and a blocking system call may return early with EINTR. The
  // handlers are set only now; during parsing and --merge these signals keep the action they had
  // at the start.
  sa.sa_handler = StopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  const auto results = xandor::ConvertFiles(files, o, show, &stopRequested);
  if (terminal) std::cout << "\r\x1b[K";
  // Copied once, so the message and the exit status name the same signal even when another arrives
  // meanwhile.
  const int stoppedBy = stopSignal;
  if (stoppedBy != 0)
    std::cerr << "xandor-convert: stopped by " << (stoppedBy == SIGINT ? "SIGINT" : stoppedBy == SIGTERM ? "SIGTERM" : "SIGHUP") << "; the files not begun are skipped\n";
  bool allOk = true;
  for (const auto& r : results) {
    for (const std::string& w : r.warnings) std::cerr << r.input << ": warning: " << w << "\n";
    if (r.outcome == xandor::Outcome::Converted) {
      if (verbose) std::cout << r.input << ": " << r.reader << " -> " << r.output << "\n";
      continue;
    }
    allOk = false;
    // The line about the signal already covers these files, so they are not listed one by one.
    if (stoppedBy != 0 && r.reason == "cancelled") continue;
    std::cerr << r.input << ": " << (r.outcome == xandor::Outcome::Skipped ? "skipped: " : "") << r.reason << "\n";
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, " in %.1f s", elapsed());
  std::cout << xandor::SummaryText(results) << rate << "\n";
  std::cout.flush();
  // Comes before the usual status, even when every file was finished: SIGINT (2) gives 130,
  // SIGTERM (15) gives 143.
  if (stoppedBy != 0) return 128 + stoppedBy;
  return allOk ? 0 : 1;
}
