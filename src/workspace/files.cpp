/*
 * Asks for input and output files through the platform's dialog and counts the lines of a file. A
 * choice is left in the session: the pattern's path, the dialog's file name and the current
 * folder. Choosing and counting both end by closing the session's files, so neither may run while
 * a caller still needs one open.
 */
#include "workspace/files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace xandor {

void ChooseFile(Session& s, i16 mode, i16& ok, std::string_view nameEnd) {
  ok = kFalse;
  {
    BusyPointer busy(s);
    if (mode == 1 || mode == 2) {
      FileDialogRequest r;
      r.save = mode == 2;
      r.filter = r.save ? kSaveFilter : kOpenFilter;
      r.filterIndex = r.save ? 3 : 4;
      r.title = std::string(kAppTitle) + (r.save ? " - Output file" : " - Input file");
      r.flags = r.save ? 2055 : 6148;
      if (r.save) r.nameEnd = nameEnd;
      if (r.save) s.dialogFileName.clear();
      try {
        if (auto chosen = s.platform.FileDialog(r, s.dialogFileName)) {
          (r.save ? s.pattern.OutputPath : s.pattern.InputPath) = *chosen;
          s.dialogFileName = *chosen;
          ok = kTrue;
          // The chosen file's folder becomes the current folder.
          std::error_code ec;
          // A bare "scan.dat" has no parent path, so the name is made absolute first; on an error
          // the current folder stays as it is.
          auto folder = std::filesystem::absolute(*chosen, ec).parent_path();
          if (!ec && !folder.empty()) s.platform.SetCurrentFolder(folder.string());
        }
      } catch (const Failure&) {
        // A Failure from the folder change lands here after the path was stored, so callers must
        // go by ok, not by the path.
        ok = kFalse;
      }
    }
  }
  s.files.CloseAllQuietly();
}

std::string SameKindEnd(std::string_view source, std::string_view mark) {
  return std::string(mark) + std::filesystem::path(source).extension().string();
}

bool ChooseInputPath(Session& s) {
  s.pattern.InputPath.clear();
  i16 ok = 0;
  ChooseFile(s, 1, ok);
  if (ok == kTrue) return true;
  s.pattern.InputPath.clear();
  return false;
}

long long CountLines(Session& s, const std::string& path) {
  long long count = 0;
  try {
    const std::string& bytes = s.files.OpenInput(path).Bytes();
    // The loop ends only because LineEnd moves pos forward; an empty file gives 0.
    for (size_t pos = 0; pos < bytes.size(); ++count) LineEnd(bytes, pos, pos);
  } catch (const Failure&) {
  }
  s.files.CloseAllQuietly();
  return count;
}

void numar_linii(Session& s, const std::string& path, i16& count) {
  // Limited before the cast: 40000 lines give 32767, where the cast alone would wrap to -25536.
  count = static_cast<i16>(std::min<long long>(CountLines(s, path), 32767));
}

}  // namespace xandor

namespace xandor {

void Platform::SetCurrentFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
}

}  // namespace xandor
