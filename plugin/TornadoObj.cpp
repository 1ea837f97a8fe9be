/*
 * Covers the tornado object's life: construction with a parameter block, the edit session, scene
 * saving and loading, cloning and teardown. Opening the panel makes this object the target of the
 * shared dialog procedure, and closing it or destroying the object withdraws it. A save leaves the
 * parameters to the base class and adds the debris bursts and a mark that a destruction was built;
 * loading turns that mark into a request which the next mesh build takes up.
 */
#include "plugin/TornadoObj.h"

#include <cstring>
#include <new>

#include "host/ILoad.h"
#include "host/INode.h"
#include "host/ISave.h"
#include "host/Interface.h"
#include "host/ParamMap2.h"
#include "host/RemapDir.h"
#include "host/Rollup.h"
#include "plugin/PluginModule.h"
#include "plugin/TornadoCreateCB.h"
#include "plugin/TornadoDlgProc.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamBlock.h"
#include "sim/kernels/ParticleSolver.h"

namespace {

constexpr USHORT kBurstsChunk = 0x7101;
constexpr USHORT kDestructionBuiltChunk = 0x7102;
constexpr int32_t kMaxSavedBursts = 9999999;

// The rollouts whose procedure handles buttons and report texts.
constexpr MapID kProcMaps[] = {tmap::simulation, tmap::city, tmap::exporting, tmap::storm,
                               tmap::look};

IOResult WriteAll(ISave* isave, const void* data, size_t bytes) {
  ULONG written = 0;
  const IOResult r = isave->Write(data, static_cast<ULONG>(bytes), &written);
  return r == IO_OK && written == bytes ? IO_OK : IO_ERROR;
}

}  // namespace

// Because this is noexcept, a null result makes the new expression skip the constructor and give
// null, which Clone tests for.
void* TornadoObj::operator new(std::size_t size) noexcept {
  void* p = ::operator new(size, std::nothrow);
  if (p) std::memset(p, 0, size);
  return p;
}

void TornadoObj::operator delete(void* p) noexcept {
  ::operator delete(p);
}

TornadoObj::TornadoObj() {
  // The description registers itself with the descriptor when it is first made.
  TornadoParamsDesc();
  // The blocks are made from the registered description, so the call above has to come first.
  TheTornadoObjClassDesc().MakeAutoParamBlocks(this);
}

TornadoObj::~TornadoObj() {
  ReleaseDisplayItems();
  if (sim) {
    TnDestroySim(sim);
    sim = nullptr;
  }
  // The shared procedure outlives this object, so a pointer left in it would dangle.
  TornadoDlgProc& proc = TheTornadoDlgProc();
  if (proc.object == this) proc.object = nullptr;
}

BaseInterface* TornadoObj::GetInterface(Interface_ID id) {
  // Each cast moves to the matching base subobject, whose address can differ from this when there
  // are several bases.
  if (id == MaxSDK::Graphics::IOBJECT_DISPLAY2_INTERFACE_ID)
    return static_cast<MaxSDK::Graphics::IObjectDisplay2*>(this);
  if (id == MaxSDK::RenderTimeInstancing::RENDER_TIME_INSTANCING_INTERFACE_ID)
    return static_cast<MaxSDK::RenderTimeInstancing::RenderTimeInstancingInterface*>(this);
  return SimpleObjectBase::GetInterface(id);
}

void TornadoObj::GetClassName(MSTR& name, bool) const {
  name = L"QuorvaneTornado";
}

const MCHAR* TornadoObj::GetObjectName(bool) const {
  return L"QuorvaneTornado";
}

CreateMouseCallBack* TornadoObj::GetCreateMouseCallBack() {
  return &TheTornadoCreateCB();
}

void TornadoObj::InvalidateUI() {
  ivalid.SetEmpty();
}

void TornadoObj::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
  SimpleObjectBase::BeginEditParams(ip, flags, prev);
  TheTornadoObjClassDesc().BeginEditParams(ip, this, flags, prev);
  TornadoDlgProc& proc = TheTornadoDlgProc();
  // Set before the maps get the procedure, so that their messages find an object.
  proc.object = this;
  if (pblock2)
    for (MapID id : kProcMaps)
      if (IParamMap2* map = pblock2->GetMap(id)) map->SetUserDlgProc(&proc);
  ShowStatusTexts();
  // The page is added only while no About window is remembered, which keeps a second one from
  // appearing.
  if (ip && !AboutRollupWindow())
    ip->AddRollupPage(PluginModule(), kAboutDialog, AboutDlgProc, L"About / Help", 0,
                      APPENDROLL_CLOSED, ROLLUP_CAT_STANDARD);
}

void TornadoObj::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
  if (ip && AboutRollupWindow()) ip->DeleteRollupPage(AboutRollupWindow());
  TheTornadoObjClassDesc().EndEditParams(ip, this, flags, next);
  SimpleObjectBase::EndEditParams(ip, flags, next);
  TornadoDlgProc& proc = TheTornadoDlgProc();
  // Another tornado may already have taken over the procedure; its pointer must then stay.
  if (proc.object == this) proc.object = nullptr;
}

void TornadoObj::ShowStatusTexts() {
  if (!pblock2) return;
  const struct {
    MapID map;
    int control;
    const std::wstring* text;
  } rows[] = {{tmap::simulation, tctl::statusText, &statusText},
              {tmap::city, tctl::cityReport, &cityReport},
              {tmap::exporting, tctl::exportReport, &exportReport},
              {tmap::look, tctl::lookReport, &lookReport}};
  for (const auto& row : rows) {
    IParamMap2* map = pblock2->GetMap(row.map);
    // A rollout without a window is skipped; it gets its text when its dialog is initialised.
    if (map && map->GetHWnd()) SetDlgItemTextW(map->GetHWnd(), row.control, row.text->c_str());
  }
}

IOResult TornadoObj::Save(ISave* isave) {
  const IOResult r = ReferenceMaker::Save(isave);
  if (r != IO_OK) return r;
  // The chunk's presence is the flag: Load does not read the value 1.
  if (destructBuilt) {
    const int32_t one = 1;
    isave->BeginChunk(kDestructionBuiltChunk);
    const IOResult w = WriteAll(isave, &one, sizeof one);
    isave->EndChunk();
    if (w != IO_OK) return w;
  }
  if (!bursts.empty()) {
    // Load passes over a larger count without an error, so writing one would lose the list
    // silently.
    if (bursts.size() > static_cast<size_t>(kMaxSavedBursts)) return IO_ERROR;
    const int32_t count = static_cast<int32_t>(bursts.size());
    isave->BeginChunk(kBurstsChunk);
    IOResult w = WriteAll(isave, &count, sizeof count);
    if (w == IO_OK) w = WriteAll(isave, bursts.data(), bursts.size() * sizeof(TnBurstEvent));
    isave->EndChunk();
    if (w != IO_OK) return w;
  }
  return IO_OK;
}

IOResult TornadoObj::Load(ILoad* iload) {
  const IOResult r = ReferenceMaker::Load(iload);
  if (r != IO_OK) return r;
  IOResult result = IO_OK;
  // Every opened chunk is closed even after an error; the error is kept and later burst chunks are
  // skipped.
  while (iload->OpenChunk() == IO_OK) {
    const USHORT id = iload->CurChunkID();
    if (id == kDestructionBuiltChunk) {
      rebuildAfterLoad = true;
    } else if (id == kBurstsChunk && result == IO_OK) {
      // The count and the records are checked against what the chunk holds, so that a
      // truncated scene is an error rather than a list of zeroed bursts.
      int32_t count = 0;
      ULONG got = 0;
      if (iload->CurChunkBytesLeft() < sizeof count ||
          iload->Read(&count, sizeof count, &got) != IO_OK || got != sizeof count) {
        result = IO_ERROR;
      } else if (count >= 1 && count <= kMaxSavedBursts) {
        // A count outside 1 to 9999999 does not get here and leaves bursts as they were, without
        // an error. The product is 64-bit so that it cannot wrap before the comparison.
        const ULONGLONG bytes = static_cast<ULONGLONG>(count) * sizeof(TnBurstEvent);
        if (bytes > iload->CurChunkBytesLeft()) {
          result = IO_ERROR;
        } else {
          // Reading into a separate list leaves bursts unchanged when the read fails.
          std::vector<TnBurstEvent> loaded(static_cast<size_t>(count));
          if (iload->Read(loaded.data(), static_cast<ULONG>(bytes), &got) != IO_OK || got != bytes)
            result = IO_ERROR;
          else
            bursts.swap(loaded);
        }
      }
    }
    iload->CloseChunk();
  }
  return result;
}

// The copy gets its own clone of the parameters and the burst list; the simulation, frame cache
// and destruction are not copied here.
ReferenceTarget* TornadoObj::Clone(RemapDir& remap) {
  TornadoObj* copy = nullptr;
  try {
    copy = new TornadoObj;
    if (!copy) return nullptr;
    copy->ReplaceReference(0, remap.CloneRef(pblock2));
    copy->bursts = bursts;
  } catch (...) {
    // copy is still null when the constructor threw; otherwise the half-made copy is released.
    if (copy) copy->DeleteMe();
    return nullptr;
  }
  BaseClone(this, copy, remap);
  return copy;
}

// Looks at the object at the base of the node's pipeline, so a tornado beneath modifiers is still
// found.
TornadoObj* TornadoOfNode(INode* node) {
  Object* obj = node ? node->GetObjectRef() : nullptr;
  if (!obj) return nullptr;
  Object* base = obj->FindBaseObject();
  if (!base || base->ClassID() != TORNADO_CLASS_ID) return nullptr;
  return dynamic_cast<TornadoObj*>(base);
}
