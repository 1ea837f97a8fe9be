#pragma once
// Esc stops a long cut: the cutter polls the key between cells, walls, slices and impact steps
// and unwinds to FractureObject, which reports the stop as the cut's failure.
namespace shc {

/// Thrown by StopOnEsc; caught by FractureObject and by the worker team.
struct CutStopped {};

inline constexpr const char* kCutStoppedSentence = "The cut was stopped with Esc.";

/// Throws CutStopped when Esc is down. Safe from any worker thread.
void StopOnEsc();

}  // namespace shc
