// The typed-field rules over any line: one text field, one whole number,
// and the typed line itself over any key stream.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/fake_services.h"
#include "fuzz/fuzz_input.h"
#include "platform/line_input.h"

namespace quipwall::fuzz {
namespace {

// Takes one line and one key stream from the fuzzer's bytes and checks the platform's line parsers
// against simpler rules restated here. The number and text checks trim the same line themselves,
// work out what the parser should return, and compare. The typed-line check instead drives the
// real reader over fakes until it yields no more lines.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

/// True for an optional sign, digits, at most one point, more digits, with
/// at least one digit: the only texts a number field may take.
bool LooksLikeNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Fails the empty text and a lone sign or point; "5." and ".5" both pass.
  return digit;
}

void CheckNumberField(const std::string& line) {
  const std::optional<std::int16_t> value = ParseNumberField(line);
  Check(ParseNumberField(" \t" + line + " ") == value, "blanks around a number change nothing");
  const std::string_view text = Trimmed(line);
  // This must come before the shape test, which is false for an empty text and would demand a
  // refusal.
  if (text.empty()) {
    Check(value == 0, "an empty answer is 0");
    return;
  }
  if (!LooksLikeNumber(text)) {
    Check(!value.has_value(), "a field that is not one number is refused");
    return;
  }
  // strtod is off by far less than the distance to a rounding boundary
  // unless the text sits on one (x.5) or carries more digits than a double.
  const double exact = std::strtod(std::string(text).c_str(), nullptr);
  if (value) {
    // A tie may round either way: 2.5 passes as 2 or as 3.
    Check(std::fabs(exact - *value) <= 0.5 + 1e-9, "an accepted number is the nearest whole");
    Check(ParseNumberField(std::to_string(*value)) == value, "an accepted number reparses equal");
    if (text.find('.') == std::string_view::npos) {
      Check(exact == *value, "a whole number is taken as written");
    }
  } else {
    // The bounds are open, so 32767.4 must be accepted, while exactly 32767.5 may be refused.
    Check(!(exact > -32768.5 && exact < 32767.5), "a number that fits 16 bits is accepted");
  }
}

void CheckTextField(const std::string& line) {
  const std::optional<std::string> field = ParseTextField(line);
  // Only leading blanks are added, since trailing ones belong to the field when a quote is left
  // open.
  Check(ParseTextField(" \t" + line) == field, "leading blanks change nothing");
  const std::string_view text = Trimmed(line);
  const bool quoted = !text.empty() && text.front() == '"';
  if (!quoted) {
    Check(field.has_value() == !Holds(line, ','),
          "an unquoted field is refused exactly when it holds a comma");
    if (field) Check(*field == text, "an unquoted field is the line without outer blanks");
    return;
  }
  const std::string_view inside = text.substr(1);
  const std::size_t closing = inside.find('"');
  if (closing == std::string_view::npos) {
    // Cuts from the untrimmed line, because an open quote keeps its trailing blanks; only blanks
    // precede the first quote, so find lands on the opening one.
    Check(field.has_value() && *field == std::string(line.substr(line.find('"') + 1)),
          "a quote left open runs to the end of the line");
    return;
  }
  // For "ab" in quotes, inside is ab plus the closing quote: closing is 2, the size 3, so it is
  // accepted. One more character after the quote makes the size 4 and must be refused.
  Check(field.has_value() == (closing + 1 == inside.size()),
        "a closed quote may be followed only by blanks");
  if (field) Check(*field == inside.substr(0, closing), "a quoted field is what the quotes hold");
}

void CheckTypedLine(const std::string& keys) {
  testing::FakeClock clock;
  testing::FakeKeyWait key_wait(clock);
  testing::FakeConsole console;
  console.Type(keys);
  console.input_ended = true;
  while (std::optional<std::string> line = ReadTypedLine(console, key_wait)) {
    Check(line->size() <= 255, "a typed line holds at most 255 characters");
    for (char c : *line) {
      // Where char is signed, bytes from 128 up would be negative and wrongly fail the test for
      // 32.
      const auto byte = static_cast<unsigned char>(c);
      Check(byte >= 32 && byte != 127, "a typed line holds no control byte");
    }
    Check(console.Screen().CursorColumn() == 1, "the line end moves to a new line");
  }
  Check(console.keys.empty(), "every key is read before the input ends");
}

void RunCase(FuzzInput& input) {
  const std::string line = input.Text();
  CheckNumberField(line);
  CheckTextField(line);
  CheckTypedLine(input.Rest());
}

}  // namespace
}  // namespace quipwall::fuzz

// libFuzzer calls this repeatedly in one process, so each call builds its own input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
