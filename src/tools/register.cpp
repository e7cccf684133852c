/*
 * Binds four menu command names to the functions that carry them out.
 */
#include "tools/register.h"

#include "tools/file_tools.h"

namespace xandor {

void RegisterToolCommands(CommandTable& t) {
  t.Add("mnuHstdmpold", ReadHstdmp);
  t.Add("mnu_reflist", ReadReflist);
  t.Add("mnuRemovechars", RemoveStrangeCharacters);
  t.Add("mnuSwap", SwapXY);
}

}  // namespace xandor
