#pragma once
// Reference-counted objects of the viewport layer: render items and their implementations live
// as long as someone holds a reference. The count starts at 0; the creator takes the first
// reference, and the release that brings it back to 0 deletes the object through DeleteThis.
#include <atomic>

#include "host/InterfaceServer.h"

namespace MaxSDK::Graphics {

class ARefObject {
 public:
  ARefObject() = default;
  ARefObject(const ARefObject&) = delete;
  ARefObject& operator=(const ARefObject&) = delete;
  virtual ~ARefObject() = default;

  /// Takes one reference; the new count.
  virtual long AddRef() { return ++refs_; }
  /// Gives one back; at 0 the object is deleted (DeleteThis). The new count.
  virtual long Release() {
    const long left = --refs_;
    if (left == 0) DeleteThis();
    return left;
  }
  /// The object's interface of that id, or null (none by default).
  virtual void* QueryInterface(const Interface_ID& /*id*/) { return nullptr; }
  /// Frees the object; called by the last Release.
  virtual void DeleteThis() { delete this; }

  /// The number of references held now.
  long RefCount() const { return refs_.load(); }

 private:
  std::atomic<long> refs_{0};
};

}  // namespace MaxSDK::Graphics
