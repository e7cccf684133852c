#include "formats/register.h"

#include "formats/dplot.h"
#include "formats/mxp18.h"
#include "formats/newmod.h"

namespace xandor {

void RegisterFormatCommands(CommandTable& t) {
  t.Add("mnumxp18", ReadMxp18);
  t.Add("mnuNewmodPLT", WriteNewmodPlt);
  t.Add("mnuExportDplot", WriteDplot);
}

}  // namespace xandor
