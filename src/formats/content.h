// SPDX-License-Identifier: GPL-3.0-or-later
// The small steps the formats' content checks share (registry.h's
// ContentCheck): numbers on a line, keywords at a line's start.
#pragma once

#include <string>
#include <vector>

namespace xandor::content {

std::string Lower(std::string s);
bool StartsWithNoCase(const std::string& line, const char* head);
// The whole text is one number (blanks around it allowed); plain decimal
// notation only (no "inf", "nan" or hex).
bool IsNumber(const std::string& text, double* value = nullptr);
// The items of a line split at blanks, tabs and commas; -1 when one of them
// is not a number.
int NumberCount(const std::string& line, std::vector<double>* values = nullptr);
bool Blank(const std::string& line);
// Non-blank lines from index `from` on.
std::vector<const std::string*> DataLines(const std::vector<std::string>& lines, size_t from);
// One of the first `within` lines starts with head (case ignored).
bool AnyLineStarts(const std::vector<std::string>& lines, const char* head, size_t within = 50);
// The line holds word as a blank-separated word of its own.
bool HasWord(const std::string& line, const char* word);
// Every line that is not blank holds the same count of numbers: that count
// (0 when the lines differ or one holds text).
int FreeColumns(const std::vector<std::string>& lines);

}  // namespace xandor::content
