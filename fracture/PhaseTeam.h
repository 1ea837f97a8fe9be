#pragma once
// A fixed team of worker threads for one call that runs many short fork-and-join phases: the
// threads are started once and woken for every phase, instead of being created per phase.
#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>
#include <vector>

namespace shc {

class PhaseTeam {
 public:
  /// A team of up to members threads, the calling thread being member 0. A thread the system
  /// refuses to start makes the team smaller; it never fails.
  explicit PhaseTeam(int members);
  /// Stops and joins the workers.
  ~PhaseTeam();
  PhaseTeam(const PhaseTeam&) = delete;
  PhaseTeam& operator=(const PhaseTeam&) = delete;

  /// Threads that take part in a phase, the caller included; at least 1.
  int Size() const { return size_; }

  /// Runs body(member, Size()) once on every member, the caller as member 0, and returns when
  /// all have returned. body must not throw. One caller at a time.
  template <class F>
  void Run(F&& body) {
    using Body = std::remove_reference_t<F>;
    object_ = const_cast<void*>(static_cast<const void*>(&body));
    call_ = [](void* object, int member, int members) {
      (*static_cast<Body*>(object))(member, members);
    };
    RunPhase();
  }

  /// Teams made from now on start at most limit worker threads, as when the system refuses
  /// more; a negative limit turns this off. Tests only.
  static void LimitThreadStartsForTesting(int limit);

 private:
  void RunPhase();
  void WorkerLoop(int member);

  std::vector<std::thread> workers_;
  int size_ = 1;  // fixed once the constructor returns
  void* object_ = nullptr;
  void (*call_)(void* object, int member, int members) = nullptr;
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<int> pending_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace shc
