// GSAS constant-wavelength raw data files, ESD (intensity and its standard
// deviation, five points a line) and STD (counter and count, ten points a
// line), with the BANK line that carries the scan.
#pragma once

#include <string>
#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The readers and writers without a session: the Header menu's options in,
// the pattern with the report lines out.
ReadResult ReadGsasEsdData(std::string_view bytes, const ReadOptions& options);
ReadResult ReadGsasStdData(std::string_view bytes, const ReadOptions& options);
WriteResult WriteGsasEsdData(const PatternData& pattern, const WriteOptions& options);
WriteResult WriteGsasStdData(const PatternData& pattern, const WriteOptions& options);

void ReadGsasEsd(Session& s);  // mnuGsasESD
void ReadGsasStd(Session& s);  // mnuGsasSTD
void SaveGsasEsd(Session& s);  // mnuSaveGsasESD
void SaveGsasStd(Session& s);  // mnuSaveGsasSTD

// Reduces every run of two or more blanks in line to one blank; result
// receives the same text. failed is -1 when the routine failed, else 0.
void remove_spaces(std::string& line, std::string& result, i16& failed);

}  // namespace xandor
