#ifndef QUIPWALL_PLATFORM_HEADLESS_CONSOLE_H_
#define QUIPWALL_PLATFORM_HEADLESS_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace quipwall {

/// The local console when there is no local screen (the board runs the
/// door in the background): the screen model is kept, nothing is drawn
/// and no key ever comes.
class HeadlessConsole : public Console {
 public:
  const ScreenModel& Screen() const override { return screen_; }
  void Clear() override;
  void SetColors(int fore, int back) override;
  void SetCursor(int row, int column) override;
  void ShowCursor() override;
  void Print(std::string_view text) override;
  void Beep() override;
  /// Always empty.
  std::string ReadKey() override;
  /// Always true.
  bool InputEnded() const override;
  /// Always -1.
  int InputDescriptor() const override;
  void Flush() override;

 private:
  ScreenModel screen_;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_HEADLESS_CONSOLE_H_
