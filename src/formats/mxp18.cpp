// MXP18 scan files: a 1024-byte text header holding "start", "stopa" and
// "stepw" in units of 0.0001 degree, then point records of two big-endian
// signed 32-bit integers (x * 10000, intensity).
#include "formats/mxp18.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

constexpr size_t kHeaderSize = 1024;

// Reads a file's bytes from its start on. Only the bytes asked for are read,
// so a huge file costs nothing beyond them.
class BinaryFile {
 public:
  explicit BinaryFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) Fail(FailureKind::FileOpen, "Cannot open " + path);
    f_ = std::fopen(path.c_str(), "rb");
    if (f_ == nullptr) Fail(FailureKind::FileOpen, "Cannot open " + path);
  }
  ~BinaryFile() { std::fclose(f_); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Up to n bytes; fewer at the end of the file.
  std::string Read(size_t n) {
    std::string bytes(n, '\0');
    size_t got = std::fread(bytes.data(), 1, n, f_);
    if (got < n && std::ferror(f_)) Fail(FailureKind::FileIO, "Cannot read the file");
    bytes.resize(got);
    return bytes;
  }

 private:
  std::FILE* f_ = nullptr;
};

std::int32_t BigEndian32(const std::string& b, size_t at) {
  std::uint32_t u = 0;
  for (size_t i = 0; i < 4; ++i) u = (u << 8) | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(u);
}

// The value after a keyword of the lower-cased header, in degrees.
double HeaderValue(const std::string& lowered, const std::string& header, const char* keyword) {
  long long pos = InStr(lowered, keyword);
  return Val(Mid(header, pos + 7)) / 10000;
}

}  // namespace

namespace {

constexpr const char* kReadErrorLine = "An error has occured...";
// The most bytes the reader looks at: the header and 32767 records.
constexpr size_t kMostBytes = kHeaderSize + 32767 * 8;

// The reader's core; arraysSized: the arrays hold the x values claimed.
void ReadMxp18Bytes(std::string_view bytes, Pattern& p, ReadResult& r, bool& arraysSized) {
  Notes& notes = r.notes;
  try {
    // A file shorter than the header reads as blanks where bytes are missing.
    std::string header(bytes.substr(0, kHeaderSize));
    header.resize(kHeaderSize, ' ');
    for (char& c : header) {
      const auto code = static_cast<unsigned char>(c);
      if (code < 32 || code > 126) c = ' ';
    }
    const std::string lowered = LCase(header);
    p.XStart = HeaderValue(lowered, header, "start");
    p.XEnd = HeaderValue(lowered, header, "stopa");
    p.XStep = HeaderValue(lowered, header, "stepw");
    notes.push_back("Please wait, it may be slow...");
    if (p.XEnd != p.XStart && p.XStep > 0) p.HaveRange = kTrue;
    p.HaveX = kTrue;
    p.NPoints = CInt(Div(p.XEnd - p.XStart, p.XStep));
    notes.push_back("Number of points: " + Str(static_cast<int>(p.NPoints)));
    const i16 n = p.NPoints;
    p.XData.Resize(n);
    p.YData.Resize(n);
    arraysSized = true;
    p.HaveY = kTrue;

    // Only whole records count; the file may end before n of them.
    const std::string_view records =
        bytes.size() > kHeaderSize ? bytes.substr(kHeaderSize, static_cast<size_t>(n) * 8) : std::string_view();
    const i16 read = static_cast<i16>(records.size() / 8);
    const std::string record(records);
    for (i16 i = 1; i <= read; ++i) {
      const size_t at = static_cast<size_t>(i - 1) * 8;
      p.XData(i) = BigEndian32(record, at) / 10000.0;
      p.YData(i) = BigEndian32(record, at + 4);
    }
    if (read < n) {
      notes.push_back("The file ends before the last point; points read: " + Str(static_cast<int>(read)));
      r.cutShort = true;
      p.NPoints = read;
      if (read > 0) {
        p.XData.ResizePreserve(read);
        p.YData.ResizePreserve(read);
      } else {
        p.XData.Clear();
        p.YData.Clear();
        p.HaveX = p.HaveY = kFalse;
      }
    }
  } catch (const Failure&) {
    // The command names no cause behind its error line.
    RefuseRead(r, kReadErrorLine, std::string());
  }
}

void ReadMxp18Into(std::string_view bytes, const ReadOptions&, Pattern& p, const Pattern&, ReadResult& r) {
  bool arraysSized = false;
  ReadMxp18Bytes(bytes, p, r, arraysSized);
}

}  // namespace

ReadResult ReadMxp18Data(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "mxp18", ReadMxp18Into);
}

void ReadMxp18(Session& s) {
  Pattern& p = s.pattern;
  p.Title.clear();
  ReportSeparator(s);
  AddToReport(s, "MAC Science - MXP 18, rotating anode instrument - UNIX ");
  p.XStart = p.XEnd = p.XStep = 0;
  p.HaveX = p.HaveRange = p.HaveY = p.HaveZ = 0;

  i16 ok = 0;
  ChooseFile(s, 1, ok);
  if (ok != kTrue) {
    p.InputPath.clear();
    return;
  }
  AddToReport(s, p.InputPath + " open; this file is supposed to be a - MXP unix, binary file");
  AddToReport(s, "Read header file for some info...");
  bool arraysSized = false;
  FailureEnding ending{kReadErrorLine};
  // The x values are claimed only once the arrays hold them.
  ending.first = [&](Session&, const Failure&) {
    if (!arraysSized) p.HaveX = kFalse;
  };
  RunOrReport(s, ending, [&] {
    std::string bytes;
    {
      BinaryFile file(p.InputPath);
      bytes = file.Read(kMostBytes);
    }
    ReadResult r;
    ReadMxp18Bytes(bytes, p, r, arraysSized);
    ReportRead(s, r);
    s.files.CloseAllQuietly();
    ReportDone(s);
  });
}

namespace {

// A binary file whose first kilobyte names the scan's start, stop and step.
bool LooksMxp18(const std::vector<std::string>&, const std::string& bytes) {
  if (bytes.size() <= 1024) return false;
  const std::string head = content::Lower(bytes.substr(0, 1024));
  bool binary = false;
  for (size_t i = 0; i < bytes.size() && i < 4096; ++i)
    if (bytes[i] == '\0' || static_cast<unsigned char>(bytes[i]) > 126) binary = true;
  return binary && head.find("start") != std::string::npos && head.find("stopa") != std::string::npos &&
         head.find("stepw") != std::string::npos;
}

const FormatRegistration kMxp18{{
    .name = "mxp18",
    .description = "MXP18 binary",
    .rank = 10,
    .extensions = {"mxp", "raw"},
    .filter = "MXP18 binary (*.mxp *.raw *.dat)",
    .filterPatterns = "*.mxp;*.raw;*.dat",
    .mimeTypes = {"application/x-xandor-mxp18"},
    .open = {.name = "mnumxp18", .caption = "&MXP18, binary", .rank = 140, .separatorBefore = true},
    .read = ReadMxp18,
    .looksLike = LooksMxp18,
    .binary = true,
    .readData = ReadMxp18Data,
}};

}  // namespace

}  // namespace xandor
