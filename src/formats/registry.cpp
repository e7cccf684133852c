// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace xandor {

namespace {

// Filled while the program starts, before main; sorted when first read.
std::vector<std::unique_ptr<FormatDescriptor>>& Store() {
  // The vector is built on the first call, so registrations in other units, which run before main
  // in no fixed order, all find it ready. It holds pointers, so a descriptor keeps its address
  // when the vector grows.
  static std::vector<std::unique_ptr<FormatDescriptor>> store;
  return store;
}

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "format registry: %s\n", why.c_str());
  std::abort();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for a negative char, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

FormatRegistration::FormatRegistration(FormatDescriptor d) {
  for (const auto& f : Store()) {
    if (f->name == d.name) Refuse("two formats named " + d.name);
    // Open and Save names are checked against each other too, since both end up as keys of one
    // command table. An empty name means no such item and may repeat.
    for (const std::string& n : {d.open.name, d.save.name})
      if (!n.empty() && (n == f->open.name || n == f->save.name)) Refuse("two formats with the item " + n);
  }
  if (!d.open.name.empty() && !d.read) Refuse(d.name + " has an Open item without its reader");
  if (!d.save.name.empty() && !d.write) Refuse(d.name + " has a Save item without its writer");
  Store().push_back(std::make_unique<FormatDescriptor>(std::move(d)));
}

const std::vector<const FormatDescriptor*>& Formats() {
  // Built once, on the first call: a format registered after that would stay out of the list, so
  // nothing may ask for it while registrations still run. Equal ranks keep their order of
  // registration.
  static const std::vector<const FormatDescriptor*> sorted = [] {
    std::vector<const FormatDescriptor*> v;
    for (const auto& f : Store()) v.push_back(f.get());
    std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->rank < b->rank; });
    return v;
  }();
  return sorted;
}

const FormatDescriptor* FindFormat(std::string_view name) {
  for (const FormatDescriptor* f : Formats())
    if (f->name == name) return f;
  return nullptr;
}

const FormatDescriptor* FormatOfCommand(std::string_view controlName) {
  for (const FormatDescriptor* f : Formats())
    if ((!f->open.name.empty() && f->open.name == controlName) || (!f->save.name.empty() && f->save.name == controlName))
      return f;
  return nullptr;
}

void RegisterFormatCommands(CommandTable& t) {
  for (const FormatDescriptor* f : Formats()) {
    if (!f->open.name.empty()) t.Add(f->open.name, f->read);
    if (!f->save.name.empty()) t.Add(f->save.name, f->write);
  }
}

std::string CutShortNote(const ReadResult& r) {
  if (!r.cutShort) return {};
  // The search goes from the last note back, so the latest match wins. A reader's note must keep
  // this exact beginning to be found.
  for (auto it = r.notes.rbegin(); it != r.notes.rend(); ++it)
    if (it->rfind("The file ends before the last point", 0) == 0) return *it;
  return {};
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find_first_of("\r\n", i);
    if (j == std::string_view::npos) {
      lines.emplace_back(bytes.substr(i));
      break;
    }
    lines.emplace_back(bytes.substr(i, j - i));
    i = j + 1;
    // CR LF counts as one line end: "a\r\n\nb" gives "a", "" and "b". A line end that closes the
    // file adds no empty line.
    if (bytes[j] == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
  }
  return lines;
}

std::vector<const FormatDescriptor*> FormatsByContent(const std::string& bytes, std::string_view path, int skip) {
  std::vector<std::string> lines = SplitLines(bytes);
  // A skip beyond the end of the file leaves no lines; the checks still get the whole bytes.
  if (skip > 0) lines.erase(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), static_cast<size_t>(skip)));
  std::vector<const FormatDescriptor*> fits;
  for (const FormatDescriptor* f : Formats())
    if (f->looksLike && f->read && f->looksLike(lines, bytes)) fits.push_back(f);
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // A name's leading dot (".xy") makes no extension.
  if (dot == std::string_view::npos || dot <= nameStart) return fits;
  const std::string ext = Lower(path.substr(dot + 1));
  auto named = std::find_if(fits.begin(), fits.end(), [&](const FormatDescriptor* f) {
    return std::find(f->extensions.begin(), f->extensions.end(), ext) != f->extensions.end();
  });
  // Only the named format moves, the others keep their rank order: a, b, c with c named becomes c,
  // a, b.
  if (named != fits.end()) std::rotate(fits.begin(), named, named + 1);
  return fits;
}

}  // namespace xandor
