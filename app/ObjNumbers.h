#pragma once
// The numbers of an OBJ file's text, checked before the loader reads it: the loader turns a
// coordinate such as "nan" or "1e999" and a face index past the integer range into some other
// number without a word, so a file would load as a different mesh.
#include <string>
#include <string_view>

namespace app {

/// True when every vertex coordinate ("v" lines) is a finite number and every face index ("f"
/// lines, the vertex part of each corner) is a non-zero integer naming a vertex defined before it
/// (negative: counted back from the last one). Otherwise false with why (naming the value and
/// its line, without the file's name).
bool CheckObjNumbers(std::string_view text, std::string& why);

}  // namespace app
