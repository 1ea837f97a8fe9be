#pragma once
// What an engine run shows while it goes on: every ten frames the broken nodes are hidden from
// their first break and the partial destruction becomes the object's, so the viewport follows the
// run. A run that fails is rolled back: the previous destruction is current again and every
// node the run hid has its visibility and tags as before. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/MaxString.h"
#include "platform/Win32Types.h"

struct TnDestruct;

class TnPartialPublisher {
 public:
  /// install makes a destruction the object's current one and shows it (notify and redraw).
  using Install = std::function<void(std::shared_ptr<TnDestruct>)>;
  TnPartialPublisher(std::shared_ptr<TnDestruct> destruct, std::shared_ptr<TnDestruct> previous,
                     bool interactive, ULONG owner, Install install);

  /// The progress call of the run (the frame is not needed: the pieces say what broke).
  void Publish(int frame);
  /// Undoes every Publish.
  void RollBack();
  /// Node handles hidden by this run.
  const std::set<uint32_t>& Hidden() const { return hidden_; }

 private:
  struct NodeBefore {
    uint32_t handle = 0;
    std::wstring visibility;
    MSTR props;
  };
  std::shared_ptr<TnDestruct> destruct_;
  std::shared_ptr<TnDestruct> previous_;
  bool interactive_;
  ULONG owner_;
  Install install_;
  bool published_ = false;
  std::set<uint32_t> hidden_;
  std::vector<NodeBefore> before_;
};
