#pragma once
// Class descriptors of classes whose parameters live in parameter blocks described by the
// descriptor. Each ParamBlockDesc2 registers itself with its descriptor when it is constructed
// (whatever the order of static construction); MakeAutoParamBlocks then makes the automatic
// blocks of an object, and BeginEditParams / EndEditParams open and close the automatic
// rollouts (one parameter map per declared map, in declared order).
#include "host/ClassDesc.h"
#include "host/ParamType2.h"

class IAutoMParamDlg;
class IMtlParams;
class IObjParam;
class IParamBlock2;
class IParamMap2;
class ParamBlockDesc2;
class ReferenceMaker;
class ReferenceTarget;
class Animatable;
using BlockID = short;

class ClassDesc2 : public ClassDesc {
 public:
  ~ClassDesc2() override;

  /// Makes a block with its defaults for every description with P_AUTO_CONSTRUCT and sets it as
  /// the owner's reference ref_no (no accessor is called); a ref_no past the owner's references
  /// puts it into the owner's first empty reference that takes it.
  virtual void MakeAutoParamBlocks(ReferenceMaker* owner);
  virtual int NumParamBlockDescs();
  virtual ParamBlockDesc2* GetParamBlockDesc(int i);
  virtual ParamBlockDesc2* GetParamBlockDescByID(BlockID id);
  virtual ParamBlockDesc2* GetParamBlockDescByName(const MCHAR* name);
  /// Registers / forgets a description (constructing and destroying one does it).
  virtual void AddParamBlockDesc(ParamBlockDesc2* pbd);
  virtual void RemoveParamBlockDesc(ParamBlockDesc2* pbd);
  virtual void ClearParamBlockDescs();

  /// Opens the rollouts of every P_AUTO_UI block of obj that are not open yet: each map's
  /// dialog and title come from this descriptor's module (HInstance).
  virtual void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev);
  /// Closes the rollouts of obj's automatic blocks.
  virtual void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next);
  /// The open map of a description, or nullptr.
  virtual IParamMap2* GetParamMap(ParamBlockDesc2* pbd, MapID mapId = 0);
  /// The material editor's automatic dialog of obj (a material or map), freed by the editor
  /// with DeleteThis.
  virtual IAutoMParamDlg* CreateParamDlgs(HWND hwMtlEdit, IMtlParams* imp, ReferenceTarget* obj);
  /// Every automatic block of obj back to its defaults.
  virtual void Reset(ReferenceMaker* obj, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
  /// Refreshes the open maps (of one description, or all).
  virtual void InvalidateUI(ParamBlockDesc2* pbd = nullptr);
  /// A string of this descriptor's module, or an empty text.
  virtual const MCHAR* GetRsrcString(StringResID id);

  /// obj's block of a description (by id and description), or nullptr.
  static IParamBlock2* FindBlock(ReferenceMaker* obj, ParamBlockDesc2* pbd);
  /// What descriptions call when they are constructed and destroyed: touches no member of cd,
  /// which may not be constructed yet (or any more).
  static void Attach(const ClassDesc2* cd, ParamBlockDesc2* pbd);
  static void Detach(const ClassDesc2* cd, ParamBlockDesc2* pbd);
};
