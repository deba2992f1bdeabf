#ifndef QUIPWALL_LINE_ENTER_FOLDING_H_
#define QUIPWALL_LINE_ENTER_FOLDING_H_

#include <string>
#include <string_view>

namespace quipwall {

/// Makes the Enter of a remote caller's terminal one key. Terminals and
/// terminal programs send Enter as CR, CR LF or CR NUL; the LF or NUL
/// straight after a CR belongs to that Enter and is dropped, also when it
/// arrives in a later read. An LF or NUL anywhere else is a key.
class EnterFolding {
 public:
  /// Appends `received` to `keys`, each Enter as one CR.
  void Fold(std::string_view received, std::string& keys);

 private:
  bool after_cr_ = false;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_ENTER_FOLDING_H_
