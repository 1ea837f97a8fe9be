/*
 * Each pending failure is an atomic flag that a test sets and the layer takes with an exchange, so
 * one request fails one call even when several threads ask at once.
 */
#include "fracture/blast/TestHooks.h"

#include <atomic>

namespace shc::blast::test {

namespace {

std::atomic<bool> failCreate{false};
std::atomic<bool> failFracture{false};
std::atomic<std::int32_t> fractureCode{0};

}  // namespace

void FailNextToolCreate() {
  failCreate.store(true);
}

void FailNextFracture(std::int32_t code) {
  // Stored before the flag, so that a thread which finds the flag set does not read an earlier
  // code.
  fractureCode.store(code);
  failFracture.store(true);
}

void Reset() {
  failCreate.store(false);
  failFracture.store(false);
}

bool TakeToolCreateFailure() {
  return failCreate.exchange(false);
}

bool TakeFractureFailure(std::int32_t& outCode) {
  if (!failFracture.exchange(false)) return false;
  outCode = fractureCode.load();
  return true;
}

}  // namespace shc::blast::test
