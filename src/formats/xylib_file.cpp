// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/xylib_file.h"

#include <xylib/xylib.h>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <new>
#include <sstream>

namespace xandor {

namespace {

// xylib reads numbers with the C library, which follows LC_NUMERIC; the
// desktop may have set a locale whose decimal mark is a comma.
class CNumericLocale {
 public:
  CNumericLocale() {
    if (const char* old = std::setlocale(LC_NUMERIC, nullptr)) old_ = old;
    std::setlocale(LC_NUMERIC, "C");
  }
  ~CNumericLocale() {
    if (!old_.empty()) std::setlocale(LC_NUMERIC, old_.c_str());
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  std::string old_;
};

// Runs f and turns whatever xylib throws into a Failure with its message.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    CNumericLocale c;
    return f();
  } catch (const Failure&) {
    throw;
  } catch (const std::bad_alloc&) {
    Fail(FailureKind::Other, "out of memory");
  } catch (const std::exception& e) {
    Fail(FailureKind::Other, e.what());
  } catch (...) {
    Fail(FailureKind::Other, "unknown error");
  }
}

XyMeta MetaOf(const xylib::MetaData& m) {
  XyMeta out;
  for (size_t i = 0; i < m.size(); ++i) {
    const std::string& key = m.get_key(i);
    out.emplace_back(key, m.get(key));
  }
  return out;
}

std::string Text(const char* s) { return s ? s : ""; }

bool Declined(const std::string& format) { return format == "canberra_cnf"; }

// xylib 1.6's ChiPLOT reader makes every column that line 4 declares before
// it reads a point, so a few bytes can ask for millions of columns. Each
// column needs at least two bytes ("1 ") in a point line: a count beyond
// that is refused before xylib sees the file.
void CheckChiPlotColumns(const std::string& bytes) {
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    start = bytes.find('\n', start);
    if (start == std::string::npos) return;
    ++start;
  }
  std::string line = bytes.substr(start, bytes.find('\n', start) - start);
  if (const size_t comma = line.find(','); comma != std::string::npos) line[comma] = ' ';
  // Read as xylib's sscanf("%d %d") reads them: a long cut to an int.
  char* end = nullptr;
  std::strtol(line.c_str(), &end, 10);
  const char* rest = end;
  const int curves = static_cast<int>(std::strtol(rest, &end, 10));
  if (end == rest || curves <= 0) return;
  if (static_cast<size_t>(curves) >= bytes.size() / 2)
    Fail(FailureKind::Other, "line 4 declares " + std::to_string(curves) + " curves, more than a file of " +
                                 std::to_string(bytes.size()) + " bytes can hold");
}

}  // namespace

struct XyFile::Impl {
  std::unique_ptr<xylib::DataSet> data;

  const xylib::Block& Block(int block) const {
    if (block < 0 || block >= data->get_block_count()) Fail(FailureKind::Subscript, "no such block");
    return *data->get_block(block);
  }
  const xylib::Column& Column(int block, int column) const {
    const xylib::Block& b = Block(block);
    if (column < 0 || column > b.get_column_count()) Fail(FailureKind::Subscript, "no such column");
    return b.get_column(column);
  }
};

std::vector<XyFormat> XyFormats() {
  std::vector<XyFormat> out;
  for (int i = 0; const xylibFormat* f = xylib_get_format(i); ++i) {
    XyFormat x;
    x.name = Text(f->name);
    x.description = Text(f->desc);
    std::istringstream exts(Text(f->exts));
    for (std::string e; exts >> e;) x.extensions.push_back(e);
    x.binary = f->binary != 0;
    x.multiblock = f->multiblock != 0;
    x.declined = Declined(x.name);
    out.push_back(std::move(x));
  }
  return out;
}

std::string XyVersion() { return Text(xylib_get_version()); }

XyGuess XyFile::Guess(const std::string& bytes, const std::string& path) {
  return Guarded([&] {
    std::istringstream in(bytes);
    XyGuess g;
    const xylib::FormatInfo* fi = xylib::guess_filetype(path, in, &g.details);
    if (!fi) Fail(FailureKind::Other, "no format found");
    g.name = Text(fi->name);
    g.description = Text(fi->desc);
    // xylib falls back on its text columns when nothing else matches.
    g.fallback = g.name == "text";
    return g;
  });
}

XyFile XyFile::Load(const std::string& bytes, const std::string& format) {
  return Guarded([&] {
    // xylib's own load functions let the data set go when reading fails;
    // here it is owned from its construction on.
    const auto* fi = static_cast<const xylib::FormatInfo*>(xylib_get_format_by_name(format.c_str()));
    if (!fi || !fi->ctor) Fail(FailureKind::Other, "unknown format " + format);
    if (Declined(format)) Fail(FailureKind::Other, std::string(fi->desc) + " files are not read here");
    // xylib 1.6's text reader never ends on a file with a line that opens
    // a LAMMPS log.
    if (format == "text" && (bytes.rfind("LAMMPS", 0) == 0 || bytes.find("\nLAMMPS") != std::string::npos ||
                             bytes.find("\rLAMMPS") != std::string::npos))
      Fail(FailureKind::Other, "a LAMMPS log, which xylib's text reader cannot read");
    if (format == "chiplot") CheckChiPlotColumns(bytes);
    auto impl = std::make_unique<Impl>();
    impl->data.reset(fi->ctor());
    if (!impl->data) Fail(FailureKind::Other, "nothing read");
    std::istringstream in(bytes);
    impl->data->load_data(in, "");
    return XyFile(std::move(impl));
  });
}

XyFile::XyFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XyFile::XyFile(XyFile&&) noexcept = default;
XyFile& XyFile::operator=(XyFile&&) noexcept = default;
XyFile::~XyFile() = default;

XyMeta XyFile::Meta() const {
  return Guarded([&] { return MetaOf(impl_->data->meta); });
}

int XyFile::Blocks() const {
  return Guarded([&] { return impl_->data->get_block_count(); });
}

std::string XyFile::BlockName(int block) const {
  return Guarded([&] { return impl_->Block(block).get_name(); });
}

XyMeta XyFile::BlockMeta(int block) const {
  return Guarded([&] { return MetaOf(impl_->Block(block).meta); });
}

int XyFile::Columns(int block) const {
  return Guarded([&] { return impl_->Block(block).get_column_count(); });
}

std::string XyFile::ColumnName(int block, int column) const {
  return Guarded([&] { return impl_->Column(block, column).get_name(); });
}

long long XyFile::Points(int block) const {
  return Guarded([&] {
    const xylib::Block& b = impl_->Block(block);
    if (b.get_column_count() < 1) return 0LL;
    const long long n = b.get_point_count();
    return n < 0 ? 0LL : n;
  });
}

std::vector<double> XyFile::Values(int block, int column, long long n) const {
  return Guarded([&] {
    const xylib::Column& c = impl_->Column(block, column);
    const long long have = c.get_point_count();
    if (have >= 0 && n > have) Fail(FailureKind::Subscript, "column shorter than its block");
    std::vector<double> v;
    v.reserve(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i) v.push_back(c.get_value(static_cast<int>(i)));
    return v;
  });
}

}  // namespace xandor
