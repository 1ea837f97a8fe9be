/*
 * Opens parameter maps for an object's P_AUTO_UI blocks when the dialog is constructed and closes
 * them when it is destroyed. The list of opened maps is what the other methods work on: switching
 * objects rebinds those maps, reloading invalidates them, and GetDlg indexes them.
 */
#include "host/AutoMParamDlg.h"

#include "host/ClassDesc2.h"
#include "host/IParamBlock2.h"
#include "host/Interface.h"
#include "host/ParamBlockDesc2.h"
#include "host/ParamMap2.h"

namespace {

class AutoMParamDlg : public IAutoMParamDlg {
 public:
  AutoMParamDlg(ClassDesc2* cd, ReferenceTarget* obj) : cd_(cd), thing_(obj) { Open(); }
  ~AutoMParamDlg() override { CloseMaps(); }

  Class_ID ClassID() override { return cd_ ? cd_->ClassID() : Class_ID(0, 0); }
  void SetThing(ReferenceTarget* m) override {
    // Another object of the class: the maps show its blocks.
    thing_ = m;
    // The set of maps stays as it was opened; each is pointed at the block of m that matches its
    // descriptor, or at null if it has no descriptor.
    for (IParamMap2* map : maps_) {
      ParamBlockDesc2* desc = map->GetDesc();
      map->SetParamBlock(desc ? ClassDesc2::FindBlock(m, desc) : nullptr);
    }
  }
  ReferenceTarget* GetThing() override { return thing_; }
  void ReloadDialog() override {
    for (IParamMap2* map : maps_) map->Invalidate();
  }
  void DeleteThis() override { delete this; }
  int NumDlgs() override { return static_cast<int>(maps_.size()); }
  IParamMap2* GetDlg(int i) override {
    return i >= 0 && i < NumDlgs() ? maps_[static_cast<size_t>(i)] : nullptr;
  }

 private:
  void Open() {
    // With either one null the dialog exists but has no maps, and a later SetThing opens none.
    if (!cd_ || !thing_) return;
    for (int d = 0; d < cd_->NumParamBlockDescs(); ++d) {
      ParamBlockDesc2* desc = cd_->GetParamBlockDesc(d);
      if (!desc || !(desc->flags & P_AUTO_UI)) continue;
      IParamBlock2* block = ClassDesc2::FindBlock(thing_, desc);
      if (!block) continue;
      for (const MapDef& m : desc->Maps()) {
        // A map already open on this block is left alone and not recorded, so CloseMaps will not
        // destroy it.
        if (block->GetMap(m.id)) continue;
        IParamMap2* map = CreateCPParamMap2(m.id, block, GetCOREInterface(), cd_->HInstance(),
                                            m.dialog, cd_->GetRsrcString(m.title), m.rollupFlags,
                                            m.proc, nullptr, m.category);
        if (map) maps_.push_back(map);
      }
    }
  }
  void CloseMaps() {
    // A map may be gone already with its block.
    const std::vector<IParamMap2*> open = host::OpenParamMaps();
    // Pointers are only compared with the open list, and DestroyCPParamMap2 is reached just for
    // those still found there.
    for (IParamMap2* map : maps_)
      for (IParamMap2* o : open)
        if (o == map) DestroyCPParamMap2(map);
    maps_.clear();
  }

  ClassDesc2* cd_;
  ReferenceTarget* thing_;
  std::vector<IParamMap2*> maps_;
};

}  // namespace

IAutoMParamDlg* CreateAutoMParamDlg(ClassDesc2* cd, HWND, IMtlParams*, ReferenceTarget* obj) {
  return new AutoMParamDlg(cd, obj);
}
