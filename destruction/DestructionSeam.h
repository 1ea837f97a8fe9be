#pragma once
// The two destruction operations that the object's mesh evaluation starts on its own: building
// one for the current path when none is there, and clearing one whose path has gone. Behind one
// interface so that tests can count and answer the calls. Main thread only.
#include <string>

#include "host/TimeValue.h"

class INode;
class TornadoObj;

namespace tn {

class DestructionSeam {
 public:
  virtual ~DestructionSeam() = default;
  /// BUILD DESTRUCTION of obj along the path of node at t (interactive false from the mesh);
  /// true when a destruction was built. report gets the build's sentence.
  virtual bool Build(TornadoObj& obj, TimeValue t, INode* node, std::wstring& report,
                     bool interactive) = 0;
  /// CLEAR DESTRUCTION of obj; reply gets its sentence.
  virtual void Clear(TornadoObj& obj, std::wstring& reply) = 0;
};

/// The tornado object's own operations: Clear is TornadoObj::ClearDestruction; until the build
/// pipeline is part of the plug-in, Build leaves the object as it is and says so in the
/// destruction log.
class TornadoDestruction final : public DestructionSeam {
 public:
  bool Build(TornadoObj& obj, TimeValue t, INode* node, std::wstring& report,
             bool interactive) override;
  void Clear(TornadoObj& obj, std::wstring& reply) override;
};

/// The operations the mesh evaluation uses: TornadoDestruction unless one was installed.
DestructionSeam& ActiveDestructionSeam();
/// Installs seam (not owned; it must outlive its use); null goes back to the default.
void SetActiveDestructionSeam(DestructionSeam* seam);

}  // namespace tn
