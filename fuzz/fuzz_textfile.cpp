// The text services' readers on any bytes: whole lines, free-format numbers
// and texts, the leading-number rule and the strict conversions.
#include <cstdint>
#include <string>

#include "workspace/text.h"
#include "workspace/textfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xandor;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto guard = [](auto&& fn) {
    try {
      fn();
    } catch (const Failure&) {
    }
  };
  {
    InputFile f(bytes);
    guard([&] {
      while (!f.Eof()) {
        std::string line = f.LineInput();
        guard([&] { (void)Val(line); });
        guard([&] { (void)CDbl(line); });
        guard([&] { (void)CInt(line); });
        guard([&] { (void)FormatNumber(Val(line), "######0.000##"); });
      }
    });
  }
  {
    InputFile f(bytes);
    guard([&] {
      while (!f.OnlyBlanksLeft()) (void)f.InputNumber();
    });
  }
  {
    InputFile f(bytes);
    guard([&] {
      while (!f.OnlyBlanksLeft()) (void)f.InputText();
    });
  }
  return 0;
}
