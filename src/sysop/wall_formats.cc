/*
 * Renders a wall that has been read into one string of JSON, HTML, plain text or ANSI, and picks
 * the format from a file name's extension. The formats share two steps: RunsOf groups a screen row
 * into stretches of one colour, and the text, ANSI and HTML forms take their facts about a post
 * from FactLines. Stored text is code page 437 until the last step, where Glyphs makes it UTF-8,
 * or Inert keeps it as it is for ANSI but for the control bytes. Nothing here touches a file or
 * keeps state, so the same wall gives the same bytes, which lets the export leave an unchanged
 * file alone.
 */
#include "sysop/wall_formats.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace quipwall {

namespace {

/// The PC's 16 text colours.
constexpr std::array<std::string_view, 16> kPalette{
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

/// The ANSI colour number of each PC colour 0..7 (the PC's order puts blue
/// first, ANSI's red).
constexpr std::array<int, 8> kAnsiColor{0, 4, 2, 6, 1, 5, 3, 7};

// An attribute byte holds the text colour in its low four bits, the background in the next three
// and the blink in the top one: 0x9E is colour 14 on 1, blinking. Text colours so run 0..15 and
// backgrounds 0..7, the ranges the palette and the ANSI table are indexed by.
int Fore(std::uint8_t attribute) { return attribute & 0x0f; }
int Back(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
bool Blinks(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

/// Cells of one attribute side by side.
struct Run {
  // One code page 437 byte for each cell, so the size is the run's width on the screen. After
  // Glyphs that no longer holds, as a glyph may take several bytes.
  std::string bytes;
  std::uint8_t attribute = 0x07;
};

/// The row's runs; with `trimmed`, the cells that show nothing at its end
/// are left out.
std::vector<Run> RunsOf(const PictureRow& row, bool trimmed) {
  // Only cells at the end of the row go; blanks between visible cells stay, or what follows them
  // would move left. A row that shows nothing gives no runs at all.
  std::size_t end = row.size();
  while (trimmed && end > 0 && ShowsNothing(row[end - 1])) --end;
  std::vector<Run> runs;
  for (std::size_t column = 0; column < end; ++column) {
    const Cell& cell = row[column];
    // Only neighbours are joined: cells A and B in 0x07, C in 0x1E and D in 0x07 give three runs,
    // "AB", "C" and "D". The test for an empty list comes first, since back() needs an element.
    if (runs.empty() || runs.back().attribute != cell.attribute)
      runs.push_back({{}, cell.attribute});
    runs.back().bytes.push_back(static_cast<char>(cell.byte));
  }
  return runs;
}

/// Code page 437 text as UTF-8, every byte its screen glyph (NUL a blank).
std::string Glyphs(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) AppendUtf8(Cp437Glyph(static_cast<std::uint8_t>(c)), text);
  return text;
}

/// Code page 437 text that acts on no terminal: each control byte a '?'.
std::string Inert(std::string_view bytes) {
  std::string text(bytes);
  // Bytes from 128 up stay as they are, so the result is still code page 437 and just as long: an
  // escape followed by "[2J" becomes "?[2J", which a terminal prints.
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = byte == 0 ? ' ' : '?';
  }
  return text;
}

std::string RowGlyphs(const PictureRow& row) {
  std::string text;
  for (const Run& run : RunsOf(row, true)) text += Glyphs(run.bytes);
  return text;
}

// -- The facts, in words (code page 437, the author's name as stored).

std::string Heading(const WallPost& post, const Wall& wall) {
  // Number 0 marks the live post; kept posts carry their place in the history, from which JSON and
  // HTML also tell the two apart.
  if (post.number == 0) return "The live post";
  return "Kept post " + std::to_string(post.number) + " of " + std::to_string(wall.kept.size());
}

std::string ShowingText(WallShowing showing) {
  switch (showing) {
    case WallShowing::kPost:
      return "the post";
    case WallShowing::kDefaultMessage:
      return "the default message";
    case WallShowing::kNoMessageNotice:
      return "the no-message notice";
  }
  // Reached only by a value outside the enumeration. With no default in the switch, a compiler can
  // warn when a new value is left out.
  return {};
}

// The heading is always the first line: AsHtml takes it as the section's title and the rest as
// paragraphs. The lines are still code page 437, so a caller must pass them through Glyphs or
// Inert before they go out.
std::vector<std::string> FactLines(const WallPost& post, const Wall& wall) {
  std::vector<std::string> lines{Heading(post, wall)};
  if (!post.has_post) {
    lines.push_back("No post (erased, or none made since the set-up); the logon display shows " +
                    ShowingText(post.showing));
    return lines;
  }
  // A secret post's author is withheld from the exports, here and in JsonPost; a new format must
  // do the same.
  lines.push_back("Author: " + (post.secret ? std::string("secret") : post.author));
  if (post.posted) lines.push_back("Posted: " + *post.posted);
  if (post.replaced) lines.push_back("Replaced: " + *post.replaced);
  // A negative count marks an erased post, so it is tested before either branch that would print
  // the number.
  if (post.times_shown < 0) {
    lines.emplace_back("Shown: erased");
  } else if (post.times_allowed) {
    // Three showings of ten allowed read "Shown: 3 of 10 times". Whether the post has expired is
    // taken from the post, not worked out from the two numbers.
    lines.push_back("Shown: " + std::to_string(post.times_shown) + " of " +
                    std::to_string(*post.times_allowed) + " times" +
                    (post.expired
                         ? " (expired: the logon display shows " + ShowingText(post.showing) + ")"
                         : std::string()));
  } else {
    lines.push_back("Shown: " + std::to_string(post.times_shown) + " times");
  }
  return lines;
}

// The live post comes first, then the kept ones in the wall's order. The pointers lead into
// `wall`, so they are good only while it lives and its list of kept posts is unchanged.
std::vector<const WallPost*> PostsOf(const Wall& wall) {
  std::vector<const WallPost*> posts{&wall.live};
  for (const WallPost& kept : wall.kept) posts.push_back(&kept);
  return posts;
}

// -- Plain text and ANSI.

std::string AsText(const Wall& wall) {
  std::string text;
  for (const WallPost* post : PostsOf(wall)) {
    // The blank line goes before each post but the first, so the file neither starts nor ends with
    // a separator.
    if (!text.empty()) text += "\n";
    for (const std::string& line : FactLines(*post, wall)) text += Glyphs(line) + "\n";
    text += "\n";
    for (const PictureRow& row : post->screen.rows) text += RowGlyphs(row) + "\n";
  }
  return text;
}

std::string AnsiColors(std::uint8_t attribute) {
  const int fore = Fore(attribute);
  // The leading 0 clears what the run before set; without it, bold or blink would carry over, as
  // nothing else here turns them off. Attribute 0x9E gives "0;1;5;33;44": colour 14 is bold plus
  // colour 6, which is ANSI 3, and background 1 is ANSI 4.
  std::string code = "\x1b[0;";
  if (fore >= 8) code += "1;";
  if (Blinks(attribute)) code += "5;";
  code += std::to_string(30 + kAnsiColor[static_cast<std::size_t>(fore % 8)]) + ";" +
          std::to_string(40 + kAnsiColor[static_cast<std::size_t>(Back(attribute))]) + "m";
  return code;
}

// Unlike the other formats this one stays code page 437 and ends its lines with CR LF, as ANSI
// screens for a board are customarily stored.
std::string AsAnsi(const Wall& wall) {
  constexpr std::string_view kReset = "\x1b[0m";
  std::string text;
  for (const WallPost* post : PostsOf(wall)) {
    if (!text.empty()) text += "\r\n";
    for (const std::string& line : FactLines(*post, wall)) text += Inert(line) + "\r\n";
    text += "\r\n";
    for (const PictureRow& row : post->screen.rows) {
      for (const Run& run : RunsOf(row, true)) text += AnsiColors(run.attribute) + Inert(run.bytes);
      // The reset comes before the line end, so a coloured background cannot spill into the next
      // line or into the facts of the next post.
      text += std::string(kReset) + "\r\n";
    }
  }
  return text;
}

// -- JSON.

/// `text` (UTF-8) as a JSON string. The marks of HTML are escaped too, so
/// the JSON can stand inside a page unchanged.
std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Taken as unsigned, because the bytes of a UTF-8 glyph are negative where char is signed and
    // would pass for control bytes below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      quoted += "\\u00";
      quoted.push_back(UpperHexDigit(byte >> 4));
      quoted.push_back(UpperHexDigit(byte));
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "\"";
}

// A missing value becomes a bare null, which a reader can tell from an empty string in quotes.
std::string JsonOptional(const std::optional<std::string>& text) {
  return text ? JsonString(Glyphs(*text)) : std::string("null");
}

// A row is given twice, as plain text and as coloured runs. Both leave out the same cells at its
// end, so the runs' texts joined together equal the row's text. The fg and bg numbers are places
// in the palette that AsJson writes.
std::string JsonScreen(const ScreenPicture& screen) {
  std::string json = "[";
  for (std::size_t index = 0; index < screen.rows.size(); ++index) {
    const PictureRow& row = screen.rows[index];
    json += std::string(index == 0 ? "" : ",") +
            "\n      {\"text\": " + JsonString(RowGlyphs(row)) + ", \"runs\": [";
    const std::vector<Run> runs = RunsOf(row, true);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      json += std::string(r == 0 ? "" : ", ") + "{\"text\": " + JsonString(Glyphs(runs[r].bytes)) +
              ", \"fg\": " + std::to_string(Fore(runs[r].attribute)) +
              ", \"bg\": " + std::to_string(Back(runs[r].attribute)) +
              ", \"blink\": " + (Blinks(runs[r].attribute) ? "true" : "false") + "}";
    }
    json += "]}";
  }
  return json + "\n    ]";
}

// The keys depend on the kind of post: "number" and "replaced" appear only for a kept one,
// "times_allowed" and "expired" only for the live one. A value that does not apply under a key
// that is written is null.
std::string JsonPost(const WallPost& post) {
  std::string json = "{\n    \"shows\": " + JsonString(ShowingText(post.showing)) +
                     ",\n    \"has_post\": " + (post.has_post ? "true" : "false");
  if (post.number != 0) json += ",\n    \"number\": " + std::to_string(post.number);
  json += ",\n    \"author\": " +
          (!post.has_post ? std::string("null")
           : post.secret  ? JsonString("secret")
                          : JsonString(Glyphs(post.author))) +
          ",\n    \"secret\": " + (post.secret ? "true" : "false") +
          ",\n    \"posted\": " + JsonOptional(post.posted);
  if (post.number != 0) json += ",\n    \"replaced\": " + JsonOptional(post.replaced);
  json += ",\n    \"erased\": " + std::string(post.times_shown < 0 ? "true" : "false") +
          ",\n    \"times_shown\": " +
          (post.has_post && post.times_shown >= 0 ? std::to_string(post.times_shown) : "null");
  if (post.number == 0) {
    json += ",\n    \"times_allowed\": " +
            (post.times_allowed ? std::to_string(*post.times_allowed) : std::string("null")) +
            ",\n    \"expired\": " + (post.expired ? "true" : "false");
  }
  json += ",\n    \"source\": [";
  for (std::size_t index = 0; index < post.text.size(); ++index) {
    json += std::string(index == 0 ? "" : ", ") + JsonString(Glyphs(post.text[index]));
  }
  return json + "],\n    \"screen\": " + JsonScreen(post.screen) + "\n  }";
}

// The format's name and version come first for programs that read the file. They, the key names
// and the palette's order are what such a program relies on, so a change to them should be made
// with those readers in mind.
std::string AsJson(const Wall& wall) {
  std::string json = "{\n  \"format\": \"quipwall-wall\",\n  \"version\": 1,\n  \"board\": " +
                     JsonString(Glyphs(wall.board_name)) + ",\n  \"palette\": [";
  for (std::size_t index = 0; index < kPalette.size(); ++index) {
    json += std::string(index == 0 ? "" : ", ") + JsonString(kPalette[index]);
  }
  json += "],\n  \"history_problem\": " +
          (wall.history_problem.empty() ? std::string("null")
                                        : JsonString(Glyphs(wall.history_problem))) +
          ",\n  \"live\": " + JsonPost(wall.live) + ",\n  \"kept\": [";
  for (std::size_t index = 0; index < wall.kept.size(); ++index) {
    json += std::string(index == 0 ? "" : ",") + "\n  " + JsonPost(wall.kept[index]);
  }
  return json + "]\n}\n";
}

// -- HTML.

/// UTF-8 text made safe as an HTML element's text or attribute value.
std::string HtmlText(std::string_view text) {
  std::string escaped;
  // One pass over the source, so the "&" of an escape just added is not escaped again. Bytes of a
  // longer UTF-8 sequence are all above 127 and match none of the cases.
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

// The class names are shared with HtmlScreen: f and a number for the text colour, b and a number
// for the background, k for blinking. A name changed in one place has to change in the other.
std::string HtmlStyle() {
  std::string style =
      "body{background:#1c1c24;color:#d8d8d8;font-family:sans-serif;margin:16px}"
      "h1{font-size:20px;margin:0 0 12px}h2{font-size:16px;margin:18px 0 6px}"
      "p.fact{margin:2px 0;font-size:14px}"
      ".screen{display:inline-block;border:1px solid #5f5f87;background:#000;margin-top:6px;"
      "font-family:'DejaVu Sans Mono','Liberation Mono',monospace;font-size:16px;"
      "line-height:20px;white-space:pre}"
      ".row{display:block;width:80ch;height:20px;overflow:hidden}"
      ".row span{display:inline-block;height:20px;vertical-align:top;overflow:hidden}"
      "@keyframes blink{50%{color:transparent}}"
      ".k{animation:blink 1.07s step-end infinite}"
      "@media (prefers-reduced-motion:reduce){.k{animation:none}}";
  for (std::size_t color = 0; color < kPalette.size(); ++color) {
    style += ".f" + std::to_string(color) + "{color:" + std::string(kPalette[color]) + "}";
    // Back gives no more than 7, so backgrounds need only the first eight colours.
    if (color < 8) {
      style += ".b" + std::to_string(color) + "{background:" + std::string(kPalette[color]) + "}";
    }
  }
  return style;
}

std::string HtmlScreen(const ScreenPicture& screen) {
  std::string html = "<div class=\"screen\">";
  for (const PictureRow& row : screen.rows) {
    html += "<div class=\"row\">";
    // Rows are not trimmed here, so the cells at a row's end are drawn with their own colours too.
    // The width is counted from the run's bytes, before Glyphs: three line-drawing cells are 3ch
    // wide, though their UTF-8 takes nine bytes.
    for (const Run& run : RunsOf(row, false)) {
      // Each run as wide as its cells, whatever a glyph's own width.
      html += "<span class=\"f" + std::to_string(Fore(run.attribute)) + " b" +
              std::to_string(Back(run.attribute)) + (Blinks(run.attribute) ? " k" : "") +
              "\" style=\"width:" + std::to_string(run.bytes.size()) + "ch\">" +
              HtmlText(Glyphs(run.bytes)) + "</span>";
    }
    html += "</div>";
  }
  return html + "</div>\n";
}

std::string AsHtml(const Wall& wall) {
  // Escaped once here, then used as it is in both the title and the heading. A board without a
  // name gets the plain word, with no colon in front.
  const std::string title =
      wall.board_name.empty() ? "Quipwall" : HtmlText(Glyphs(wall.board_name)) + ": Quipwall";
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
      title + "</title>\n<style>" + HtmlStyle() + "</style>\n</head>\n<body>\n<h1>" + title +
      "</h1>\n";
  for (const WallPost* post : PostsOf(wall)) {
    const std::vector<std::string> facts = FactLines(*post, wall);
    // The ids are "live", "kept-1", "kept-2" and so on, so a link can lead straight to one post.
    html += std::string("<section class=\"post\" id=\"") +
            (post->number == 0 ? std::string("live") : "kept-" + std::to_string(post->number)) +
            "\">\n<h2>" + HtmlText(Glyphs(facts.front())) + "</h2>\n";
    for (std::size_t index = 1; index < facts.size(); ++index) {
      html += "<p class=\"fact\">" + HtmlText(Glyphs(facts[index])) + "</p>\n";
    }
    html += HtmlScreen(post->screen) + "</section>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace

std::optional<WallFormat> FormatForFileName(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::size_t separator = file_name.find_last_of("/\\");
  // The dot must belong to the last part of the path: "pages.txt/wall" has no extension, while
  // "old.txt/wall.htm" is HTML. A name without a dot has to leave here, as substr would throw on
  // npos.
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return std::nullopt;
  }
  // Upper-cased first, so "wall.Json" and "WALL.JSON" ask for the same format. Only the last
  // extension counts: "wall.txt.ans" is ANSI.
  const std::string extension = AsciiUpper(file_name.substr(dot));
  if (extension == ".JSON") return WallFormat::kJson;
  if (extension == ".HTML" || extension == ".HTM") return WallFormat::kHtml;
  if (extension == ".TXT") return WallFormat::kText;
  if (extension == ".ANS") return WallFormat::kAnsi;
  return std::nullopt;
}

// A new format needs a case here and an extension in FormatForFileName, and the list of extensions
// in the export's messages should name it too.
std::string WallIn(WallFormat format, const Wall& wall) {
  switch (format) {
    case WallFormat::kJson:
      return AsJson(wall);
    case WallFormat::kHtml:
      return AsHtml(wall);
    case WallFormat::kText:
      return AsText(wall);
    case WallFormat::kAnsi:
      return AsAnsi(wall);
  }
  return {};
}

}  // namespace quipwall
