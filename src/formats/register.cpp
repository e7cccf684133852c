/*
 * Connects menu command names with the functions that read and write pattern files. Each entry
 * pairs a name with something callable on a session, so whoever runs a command needs to know
 * nothing about the format behind it. The format headers are included here for that purpose alone.
 */
#include "formats/register.h"

#include "formats/any_format.h"
#include "formats/ascii.h"
#include "formats/csv.h"
#include "formats/dbws.h"
#include "formats/dplot.h"
#include "formats/fxye.h"
#include "formats/gsas.h"
#include "formats/mxp18.h"
#include "formats/newmod.h"
#include "formats/pdcif.h"
#include "formats/philips.h"
#include "formats/scintag.h"
#include "formats/siemens.h"
#include "formats/wppf.h"
#include "formats/xye.h"

namespace xandor {

// A function that takes only the session is entered directly. Those with a second argument are
// wrapped in a lambda that fixes it, so one function serves several commands: SaveAscii is entered
// three times, with 1, 2 and 3. A new format needs its header above and its entry here.
void RegisterFormatCommands(CommandTable& t) {
  t.Add("mnumxp18", ReadMxp18);
  t.Add("mnuNewmodPLT", WriteNewmodPlt);
  t.Add("mnuExportDplot", WriteDplot);
  t.Add("mnuY", ReadFreeY);
  t.Add("mnuXY", ReadFreeXY);
  t.Add("mnuXYZ", ReadFreeXYZ);
  t.Add("mnuAscii1", [](Session& s) { ReadAsciiLines(s, 1); });
  t.Add("mnuAscii2", [](Session& s) { ReadAsciiLines(s, 2); });
  t.Add("mnuAscii3", [](Session& s) { ReadAsciiLines(s, 3); });
  t.Add("mnuSaveY", [](Session& s) { SaveAscii(s, 1); });
  t.Add("mnuSaveXY", [](Session& s) { SaveAscii(s, 2); });
  t.Add("mnuSaveXYZ", [](Session& s) { SaveAscii(s, 3); });
  t.Add("mnuDbws", ReadDbws);
  t.Add("mnuSaveDbws", SaveDbws);
  t.Add("mnuGsasESD", ReadGsasEsd);
  t.Add("mnuGsasSTD", ReadGsasStd);
  t.Add("mnuSaveGsasESD", SaveGsasEsd);
  t.Add("mnuSaveGsasSTD", SaveGsasStd);
  t.Add("mnuPhilips", ReadPhilips);
  t.Add("mnuSavePhilips", SavePhilips);
  t.Add("mnuScintag", ReadScintag);
  t.Add("mnuSaveScintag", SaveScintag);
  t.Add("mnuSiemens", ReadSiemens);
  t.Add("mnuSaveSiemens", SaveSiemens);
  t.Add("mnuWppf", ReadWppf);
  t.Add("mnuSaveWppf1", [](Session& s) { SaveWppf(s, 1); });
  t.Add("mnuSaveWppf2", [](Session& s) { SaveWppf(s, 2); });
  t.Add("mnuOpenAny", ReadAny);
  t.Add("mnuSaveXye", SaveXye);
  t.Add("mnuSaveFxye", SaveFxye);
  t.Add("mnuSavePdCif", SavePdCif);
  t.Add("mnuSaveCsv", SaveCsv);
}

}  // namespace xandor
