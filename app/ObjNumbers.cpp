/*
 * Scans OBJ text line by line and stops at the first coordinate or face index that cannot be used,
 * giving the word and its line as the reason. Lines are cut into words, and only those whose first
 * word is v or f are examined. Vertices are counted on the way and a face is checked against the
 * count so far, so the order of the lines matters.
 */
#include "app/ObjNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace app {
namespace {

// The carriage return counts as space, so that Windows line ends do not stick to the last word.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The next whitespace-separated word of line from at, or an empty one at its end.
std::string_view NextWord(std::string_view line, size_t& at) {
  while (at < line.size() && IsSpace(line[at])) ++at;
  const size_t begin = at;
  while (at < line.size() && !IsSpace(line[at])) ++at;
  return line.substr(begin, at - begin);
}

std::string Quoted(std::string_view word, size_t lineNo) {
  std::string q(1, '"');
  q.append(word);
  q.append("\" on line ");
  q.append(std::to_string(lineNo));
  return q;
}

}  // namespace

bool CheckObjNumbers(std::string_view text, std::string& why) {
  std::int64_t vertices = 0;
  size_t lineNo = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // For a last line without a line break this goes one past the end of the text, which ends the
    // loop.
    pos = end + 1;
    ++lineNo;
    size_t at = 0;
    const std::string_view key = NextWord(line, at);
    if (key == "v") {
      ++vertices;
      for (std::string_view w = NextWord(line, at); !w.empty(); w = NextWord(line, at)) {
        // strtod reads what the loader reads ("nan", "inf", hexadecimal); a word it stops
        // inside of is no number either.
        const std::string word(w);
        char* stop = nullptr;
        const double v = std::strtod(word.c_str(), &stop);
        // A word like 1.5x leaves stop at the x and is refused. The size limit is needed beside
        // isfinite, because 1e39 is finite as a double yet lies beyond it.
        if (stop != word.c_str() + word.size() || !std::isfinite(v) ||
            std::fabs(v) > 3.4028234663852886e38) {
          why = "has a coordinate " + Quoted(w, lineNo) + " that is not a finite number";
          return false;
        }
      }
    } else if (key == "f") {
      for (std::string_view w = NextWord(line, at); !w.empty(); w = NextWord(line, at)) {
        // Keeps what stands before the first slash: 7/2/5 gives 7. Without a slash, npos takes the
        // whole word.
        const std::string_view index = w.substr(0, w.find('/'));
        std::int64_t i = 0;
        const auto [ptr, ec] = std::from_chars(index.data(), index.data() + index.size(), i);
        // from_chars stops at the first character it cannot use, so 3x is not whole, and an empty
        // index, as in /2, sets an error.
        const bool whole = ec == std::errc() && ptr == index.data() + index.size();
        // Indices count from 1, negative ones back from the latest vertex. After 8 vertices, 1 to
        // 8 and -8 to -1 pass, while 0, 9 and -9 do not.
        if (!whole || i == 0 || i > vertices || i < -vertices) {
          why = "has a face index " + Quoted(index, lineNo) + " outside its " +
                std::to_string(vertices) + " vertices";
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace app
