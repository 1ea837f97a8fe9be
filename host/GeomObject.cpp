/*
 * Produces a render mesh by converting the object to a TriObject and copying its mesh.
 */
#include "host/GeomObject.h"

#include "host/BuiltinClassIDs.h"
#include "host/TriObject.h"

Mesh* GeomObject::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
  needDelete = FALSE;
  if (!CanConvertToType(triObjectClassID)) return nullptr;
  Object* converted = ConvertToType(t, triObjectClassID);
  auto* tri = dynamic_cast<TriObject*>(converted);
  if (!tri) {
    if (converted && converted != this) converted->DeleteThis();
    return nullptr;
  }
  // Copied before the converted object is freed; needDelete then tells the caller to delete the
  // copy.
  Mesh* copy = new Mesh(tri->GetMesh());
  if (converted != this) converted->DeleteThis();
  needDelete = TRUE;
  return copy;
}
