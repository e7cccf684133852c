// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/content.h"

#include <cmath>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace xandor::content {

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWithNoCase(const std::string& line, const char* head) {
  const size_t n = std::strlen(head);
  // Only the line is lowered, so head must be given in lower case; an empty head matches every
  // line.
  return line.size() >= n && Lower(line.substr(0, n)) == head;
}

bool IsNumber(const std::string& text, double* value) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  size_t e = text.find_last_not_of(" \t");
  std::string t = text.substr(b, e - b + 1);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  // A number too small for a double is 0 or subnormal, and a number; one
  // too large is not.
  if (end == t.c_str() || *end != '\0' || (errno == ERANGE && std::isinf(v))) return false;
  // strtod also takes "0x10", "inf" and "nan" whole; their letters fail here.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  if (value) *value = v;
  return true;
}

int NumberCount(const std::string& line, std::vector<double>* values) {
  int n = 0;
  size_t i = 0;
  // A run of separators counts as one, so "1,,2" holds two numbers and a blank line gives 0.
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',') ++j;
    double v = 0;
    // Numbers before the bad item stay in values: "1 2 abc" returns -1 with 1 and 2 appended.
    if (!IsNumber(line.substr(i, j - i), &v)) return -1;
    if (values) values->push_back(v);
    ++n;
    i = j;
  }
  return n;
}

// A carriage return is not blank here, so lines must come without their line ends.
bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

std::vector<const std::string*> DataLines(const std::vector<std::string>& lines, size_t from) {
  // The pointers refer into lines, so they hold only while the caller's vector lives unchanged.
  std::vector<const std::string*> out;
  for (size_t i = from; i < lines.size(); ++i)
    if (!Blank(lines[i])) out.push_back(&lines[i]);
  return out;
}

bool AnyLineStarts(const std::vector<std::string>& lines, const char* head, size_t within) {
  for (size_t i = 0; i < lines.size() && i < within; ++i)
    if (StartsWithNoCase(lines[i], head)) return true;
  return false;
}

// Case counts here, and punctuation stays with its word: "step," does not match "step".
bool HasWord(const std::string& line, const char* word) {
  std::istringstream in(line);
  std::string w;
  while (in >> w)
    if (w == word) return true;
  return false;
}

int FreeColumns(const std::vector<std::string>& lines) {
  int columns = 0;
  for (const std::string& l : lines) {
    if (Blank(l)) continue;
    const int n = NumberCount(l);
    // The first nonblank line sets columns; lines of 3, 3 and 2 numbers give 0, as does a line of
    // commas alone.
    if (n < 1 || (columns && n != columns)) return 0;
    columns = n;
  }
  return columns;
}

}  // namespace xandor::content
