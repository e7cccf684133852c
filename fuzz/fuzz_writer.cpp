// SPDX-License-Identifier: GPL-3.0-or-later
// Drives one pattern writer on a pattern built from the fuzzed bytes: any
// number of points, values such as 1e308, NaN, infinities and negative
// zero, titles with control bytes, with and without x, z and a range. The
// save goes over an existing file. What must hold:
// - no failure escapes the writer;
// - a writer that ends through its failure path leaves the old file byte
//   for byte, and no save leaves a temporary file;
// - a writer that succeeds on a pattern whose values fit the fields of the
//   formats wrote a file that its format's reader (where the format has one)
//   reads back without failing, with as many points. Titles holding CR or LF
//   are left out of that check: a line format cannot carry them.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "app/all_commands.h"
#include "formats/registry.h"
#include "support/answering_platform.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

// A writer whose format has a pure writer is driven through that alone.
// XANDOR_FUZZ_COMMAND names the writer to drive and XANDOR_FUZZ_READER the
// reader of its format ("-" or unset: none), both in the environment (the
// list of writers comes from the format registry: fuzz_format_list).

namespace {

using namespace xandor;

// Keeps proposed answers (the title stays the fuzzed one); 1 for others.
using WriterPlatform = test::AnsweringPlatform;

std::string Folder() {
  static const std::string folder = test::ProcessFolder("xandor-fuzz-writer-");
  return folder;
}

const std::string& Env(const char* name) {
  static std::map<std::string, std::string> values;
  auto it = values.find(name);
  if (it == values.end()) {
    const char* v = std::getenv(name);
    it = values.emplace(name, v ? v : "").first;
  }
  return it->second;
}

std::string Read(const std::string& path) { return test::FileBytes(path); }

void Write(const std::string& path, const std::string& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Reads the fuzzed bytes in order; zeros once they are used up.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  double Value() {
    static const double special[] = {1e308, -1e308, std::numeric_limits<double>::quiet_NaN(),
                                     -0.0, std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), 0, 1, 32767.5, -32768.5, 1e-300,
                                     2147483648.0, 0.5, 99999999.5, 1e15};
    const uint8_t b = Byte();
    if (b < 128) return b * 12.25;  // ordinary values, 0 once the bytes are used up
    if (b < 128 + 2 * (sizeof special / sizeof *special)) return special[(b - 128) / 2];
    double v = 0;
    uint8_t raw[sizeof v];
    for (auto& r : raw) r = Byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
};

// Values every format can hold in its fields: the fixed-width formats write
// a wider number whole, which shifts the rest of the line, so only such
// patterns are read back.
bool Ordinary(double v, double limit) { return std::isfinite(v) && std::fabs(v) < limit; }

bool Representable(const Pattern& p) {
  if (!Ordinary(p.XStart, 1000) || !Ordinary(p.XEnd, 1000) || !(p.XStep >= 0.001 && p.XStep < 10)) return false;
  for (long long i = 1; i <= p.NPoints; ++i) {
    if (p.HaveX == kTrue && !Ordinary(p.XData(i), 1000)) return false;
    if (!Ordinary(p.YData(i), 1e6) || (p.HaveZ == kTrue && !Ordinary(p.ZData(i), 1e6))) return false;
  }
  return true;
}

// A broken rule: what and the pads, then the finding.
[[noreturn]] void Finding(const char* what, const Session& s, const Session* r = nullptr) {
  const Pattern& p = s.pattern;
  std::fprintf(stderr, "FINDING: %s\npattern: %d points, start %.17g, step %.17g, end %.17g, x %d, z %d, range %d\n",
               what, p.NPoints, p.XStart, p.XStep, p.XEnd, p.HaveX, p.HaveZ, p.HaveRange);
  std::fprintf(stderr, "--- writer's pad:\n%s\n", s.pad.Text().c_str());
  if (r) std::fprintf(stderr, "--- reader's pad:\n%s\n", r->pad.Text().c_str());
  __builtin_trap();
}

bool Failed(const Session& s, int before) { return s.failureReports + s.files.Failures() != before; }

bool TempLeft() {
  for (const auto& e : std::filesystem::directory_iterator(Folder()))
    if (e.path().filename().string().rfind(".out.dat.", 0) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const std::string output = Folder() + "/out.dat", none = Folder() + "/none.dat";
  const std::string old = "OLD FILE\r\n";
  Write(output, old);

  WriterPlatform platform(none, output);
  Session s(platform);
  s.Load();
  CommandRunner runner(AllCommands(), s);
  Pattern& p = s.pattern;
  const uint8_t flags = in.Byte();
  // Mostly short patterns; now and then up to 3000 points.
  const int n = 1 + ((in.Byte() | (in.Byte() << 8)) % ((flags & 0x80) ? 3000 : 200));
  const size_t titleLength = in.Byte() % 90;
  for (size_t i = 0; i < titleLength; ++i) p.Title += static_cast<char>(in.Byte());
  p.NPoints = static_cast<i16>(n);
  for (auto* a : {&p.XData, &p.YData, &p.ZData}) a->Resize(n);
  p.XStart = in.Value();
  p.XStep = in.Value();
  p.XEnd = p.XStart + (n - 1) * p.XStep;
  for (int i = 1; i <= n; ++i) {
    p.XData(i) = in.Value();
    p.YData(i) = in.Value();
    p.ZData(i) = in.Value();
  }
  p.HaveY = Flag((flags & 1) == 0);
  p.HaveX = Flag((flags & 2) != 0);
  p.HaveZ = Flag((flags & 4) != 0);
  p.HaveRange = Flag((flags & 8) != 0);
  const std::string title = p.Title;
  const bool representable = Representable(p);

  // A format with a pure writer: that writer alone, given the pattern as
  // plain data and the range the range dialogue would give (no session, no
  // file). No failure escapes it; a refusal writes nothing; a file that its
  // format's pure reader takes reads back with as many points.
  const FormatDescriptor* format = FormatOfCommand(Env("XANDOR_FUZZ_COMMAND"));
  if (format && format->writeData && format->save.name == Env("XANDOR_FUZZ_COMMAND")) {
    WriteOptions options;
    if (p.HaveRange != kTrue) {
      options.start = p.XStart;
      options.step = p.XStep;
    }
    const WriteResult w = format->writeData(PatternToData(p), options);
    if (!w.ok()) {
      if (!w.bytes.empty()) Finding("a refused write handed back bytes", s);
      return 0;
    }
    const std::string reader = Env("XANDOR_FUZZ_READER").empty() ? "-" : Env("XANDOR_FUZZ_READER");
    const FormatDescriptor* back = FormatOfCommand(reader);
    if (!back || !back->readData || !representable || title.find_first_of("\r\n") != std::string::npos ||
        !w.warnings.empty())
      return 0;
    ReadOptions read;
    // The free ASCII files begin with the writer's title line.
    if (reader.rfind("mnuAscii", 0) == 0) read.skipLines = 1;
    const ReadResult r = back->readData(w.bytes, read);
    if (!r.ok()) {
      std::fprintf(stderr, "--- written:\n%s\n--- read back: %s %s\n", w.bytes.c_str(), r.errorLine.c_str(),
                   r.error.c_str());
      Finding("the written file does not read back", s);
    }
    if (static_cast<long long>(r.pattern.size()) != p.NPoints) Finding("the file read back has another number of points", s);
    return 0;
  }

  const int before = s.failureReports + s.files.Failures();
  try {
    runner.Run(Env("XANDOR_FUZZ_COMMAND"));
  } catch (const ScriptAbort&) {
    return 0;  // a prompt the platform could not answer: nothing to check
  }
  if (runner.LastEscaped()) Finding("a failure escaped the writer", s);
  if (TempLeft()) Finding("a temporary file was left", s);
  const std::string written = Read(output);
  if (Failed(s, before)) {
    if (written != old) Finding("a failed save changed the old file", s);
    return 0;
  }
  if (written == old) return 0;  // refused before the save (no data, a cancelled range)

  const std::string reader = Env("XANDOR_FUZZ_READER").empty() ? "-" : Env("XANDOR_FUZZ_READER");
  if (reader == "-" || !representable || title.find_first_of("\r\n") != std::string::npos) return 0;
  // A writer that said its file will not read back as the pattern has
  // refused clearly.
  if (s.pad.Text().find("will not read back") != std::string::npos) return 0;
  const i16 points = p.NPoints;
  WriterPlatform back(output, none);
  Session r(back);
  r.Load();
  CommandRunner readerRunner(AllCommands(), r);
  // The free ASCII files begin with the writer's title line.
  if (reader.rfind("mnuAscii", 0) == 0) r.pattern.SkipLines = 1;
  const int readBefore = r.failureReports + r.files.Failures();
  try {
    readerRunner.Run(reader);
  } catch (const ScriptAbort&) {
    return 0;
  }
  if (readerRunner.LastEscaped()) Finding("a failure escaped the reader", s, &r);
  if (Failed(r, readBefore) || r.pattern.HaveY != kTrue) Finding("the written file does not read back", s, &r);
  if (r.pattern.NPoints != points) Finding("the file read back has another number of points", s, &r);
  return 0;
}
