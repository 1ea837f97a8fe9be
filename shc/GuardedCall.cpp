/*
 * Calls a function through a pointer and turns whatever it throws into a false result with a short
 * text.
 */
#include "shc/GuardedCall.h"

#include <exception>
#include <new>

namespace shc {

bool GuardedCall(void (*fn)(void*), void* arg, std::string* what) noexcept {
  auto tell = [what](const char* text) {
    if (what == nullptr) return;
    // Copying the text can itself run out of memory, and an exception leaving this noexcept
    // function would end the process.
    try {
      *what = text;
    } catch (...) {
    }
  };
  if (fn == nullptr) {
    tell("nothing to call");
    return false;
  }
  try {
    fn(arg);
    return true;
  } catch (const std::bad_alloc&) {
    tell("out of memory");
  } catch (const std::exception& e) {
    tell(e.what());
  } catch (...) {
    tell("an unknown exception");
  }
  return false;
}

}  // namespace shc
