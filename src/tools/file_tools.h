// The main window's file tools.
#pragma once

#include <string>

#include "workspace/session.h"

namespace xandor {

// Whether two paths name one file: by identity (".." spellings, links and
// hard links included); an output that does not exist yet by its spelling.
bool SameFile(const std::string& a, const std::string& b);

// "Read &HSTDMP from GSAS lst file" (mnuHstdmpold): the HSTDMP table of a
// GSAS listing copied into "_hstdmp.dat" in the current folder.
void ReadHstdmp(Session& s);

// "Read REFLIST from &GSAS/rfl file " (mnu_reflist): a GSAS ASCII
// reflection list appended to a file as SHELX .hkl lines.
void ReadReflist(Session& s);

// "Remove strange characters" (mnuRemovechars).
void RemoveStrangeCharacters(Session& s);

// "&Swap X, Y" (mnuSwap).
void SwapXY(Session& s);

}  // namespace xandor
