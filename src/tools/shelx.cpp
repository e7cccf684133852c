/*
 * Builds fixed-column reflection lines. ShelxHklLine joins the index, value and batch fields with
 * no separators, so the column positions rest wholly on the width each field helper pads to.
 */
#include "tools/shelx.h"

#include "workspace/text.h"

namespace xandor {

namespace {

std::string IntField(i16 v) { return Format(v, "###0", "@@@@"); }

}  // namespace

std::string ShelxRealField(float v) {
  std::string text = StrSingle(v);
  if (text.find_first_of("Ee") != std::string::npos) return Format(v, "######0.", "@@@@@@@@");
  return Format(Val(Left(text, 8)), "######0.", "@@@@@@@@");
}

std::string ShelxHklLine(i16 h, i16 k, i16 l, float fosq, float sigma, i16 batch) {
  return IntField(h) + IntField(k) + IntField(l) + ShelxRealField(fosq) + ShelxRealField(sigma) + IntField(batch);
}

}  // namespace xandor
