// The report pad: the running text account of everything the program does.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xandor {

// The line that separates the blocks of the pad.
inline constexpr const char* kDashLine = "-------------------------------------------------";

// The pad's text. The program only appends to it, replaces it or clears it;
// the user may also type into it (the view then tells the pad).
class ReportPad {
 public:
  // Whoever shows the pad follows its changes through this.
  struct Observer {
    virtual ~Observer() = default;
    virtual void Appended(std::string_view text) = 0;  // text ends with CR LF
    virtual void Replaced(const std::string& text) = 0;
  };

  // Length at which an append is refused and the fallback runs.
  static constexpr size_t kDefaultCapacity = size_t{1} << 30;

  explicit ReportPad(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  void SetCapacity(size_t c) { capacity_ = c; }
  size_t Capacity() const { return capacity_; }
  void SetObserver(Observer* o) { observer_ = o; }

  // Appends text; false when the pad refuses it (its capacity is reached).
  bool TryAppend(std::string_view text);
  void Replace(std::string text);
  const std::string& Text() const;

  // The view reports a user's edit; the text is fetched when next needed.
  void MarkEditedByUser(std::function<std::string()> fetch) { fetch_ = std::move(fetch); }

 private:
  void Sync() const;
  mutable std::string text_;
  mutable std::function<std::string()> fetch_;
  size_t capacity_;
  Observer* observer_ = nullptr;
};

}  // namespace xandor
