#pragma once
// The root of the host's class hierarchy: class identity, sub-animatables, editing hooks and
// interfaces by id. Objects are deleted through DeleteThis.
#include "host/ClassID.h"
#include "host/HostTypes.h"
#include "host/InterfaceServer.h"
#include "host/MaxString.h"
#include "host/TimeValue.h"

class IObjParam;
class IParamBlock2;

using BlockID = short;

class Animatable : public InterfaceServer {
 public:
  Animatable() = default;
  Animatable(const Animatable&) = delete;
  Animatable& operator=(const Animatable&) = delete;
  ~Animatable() override = default;

  virtual void GetClassName(MSTR& name, bool localized = true) const;
  virtual Class_ID ClassID() { return Class_ID(0, 0); }
  virtual SClass_ID SuperClassID() { return 0; }
  /// Deletes the object (the default deletes this).
  virtual void DeleteThis();

  virtual int NumSubs() { return 0; }
  virtual Animatable* SubAnim(int) { return nullptr; }
  virtual MSTR SubAnimName(int, bool /*localized*/ = true) { return MSTR(); }

  virtual int NumParamBlocks() { return 0; }
  virtual IParamBlock2* GetParamBlock(int) { return nullptr; }
  virtual IParamBlock2* GetParamBlockByID(BlockID) { return nullptr; }

  /// The command panel shows / stops showing this object's parameters.
  virtual void BeginEditParams(IObjParam*, ULONG /*flags*/, Animatable* /*prev*/ = nullptr) {}
  virtual void EndEditParams(IObjParam*, ULONG /*flags*/, Animatable* /*next*/ = nullptr) {}

  /// An interface by numeric id (e.g. I_KEYCONTROL), or nullptr.
  virtual void* GetInterface(ULONG) { return nullptr; }
  BaseInterface* GetInterface(Interface_ID id) override {
    return InterfaceServer::GetInterface(id);
  }

  virtual BOOL IsAnimated() { return FALSE; }
  virtual int NumKeys() { return 0; }
  virtual TimeValue GetKeyTime(int) { return 0; }
};
