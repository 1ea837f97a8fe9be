#include "plugin/TornadoObjClassDesc.h"

#include <new>

#include "host/SuperClassID.h"
#include "plugin/PluginModule.h"
#include "plugin/TornadoObj.h"

void* TornadoObjClassDesc::Create(BOOL) {
  try {
    TornadoObj* obj = new TornadoObj;
    return obj ? static_cast<Animatable*>(obj) : nullptr;
  } catch (...) {
    // Nothing may leave the descriptor toward the host; a failed member allocation is a null.
    return nullptr;
  }
}

SClass_ID TornadoObjClassDesc::SuperClassID() {
  return GEOMOBJECT_CLASS_ID;
}

Class_ID TornadoObjClassDesc::ClassID() {
  return TORNADO_CLASS_ID;
}

HINSTANCE TornadoObjClassDesc::HInstance() {
  return PluginModule();
}

TornadoObjClassDesc& TheTornadoObjClassDesc() {
  static TornadoObjClassDesc desc;
  return desc;
}
