/*
 * Holds a material's colours, opacity and self-illumination as plain values, tells dependents when
 * a setter changes one, and copies, saves and loads them. The name goes through the base class's
 * chunk, and the eleven floats go into one chunk of their own. Save and Load must agree on the
 * order and number of those floats, because the chunk carries no labels.
 */
#include "host/StdMaterial.h"

#include "host/ILoad.h"
#include "host/ISave.h"
#include "host/RemapDir.h"

namespace {
constexpr USHORT kColoursChunk = 0x3010;
}  // namespace

namespace host {

StdMaterial::StdMaterial() {
  SetName(L"Material");
}

void StdMaterial::GetClassName(MSTR& name, bool) const {
  name = L"Standard";
}

void StdMaterial::Changed() {
  // FOREVER because the values don't vary with time, so a change affects all times.
  NotifyDependents(FOREVER, PART_MTL, REFMSG_CHANGE);
}

void StdMaterial::SetDiffuse(Color c, TimeValue) {
  diffuse_ = c;
  Changed();
}
void StdMaterial::SetAmbient(Color c, TimeValue) {
  ambient_ = c;
  Changed();
}
void StdMaterial::SetSpecular(Color c, TimeValue) {
  specular_ = c;
  Changed();
}
void StdMaterial::SetOpacity(float v, TimeValue) {
  opacity_ = v;
  Changed();
}
void StdMaterial::SetSelfIllum(float v, TimeValue) {
  selfIllum_ = v;
  Changed();
}

ReferenceTarget* StdMaterial::Clone(RemapDir& remap) {
  auto* copy = new StdMaterial;
  copy->SetName(GetName());
  // Fields are assigned directly, not through the setters, so no change message is sent for each
  // value.
  copy->diffuse_ = diffuse_;
  copy->ambient_ = ambient_;
  copy->specular_ = specular_;
  copy->opacity_ = opacity_;
  copy->selfIllum_ = selfIllum_;
  BaseClone(this, copy, remap);
  return copy;
}

IOResult StdMaterial::Save(ISave* isave) {
  IOResult r = MtlBase::Save(isave);
  if (r != IO_OK) return r;
  const float v[11] = {diffuse_.r,  diffuse_.g,  diffuse_.b,  ambient_.r, ambient_.g, ambient_.b,
                       specular_.r, specular_.g, specular_.b, opacity_,   selfIllum_};
  ULONG nb = 0;
  isave->BeginChunk(kColoursChunk);
  r = isave->Write(v, sizeof(v), &nb);
  // The chunk is closed even when the write failed, so begin and end stay paired.
  isave->EndChunk();
  return r;
}

IOResult StdMaterial::Load(ILoad* iload) {
  IOResult res;
  while ((res = iload->OpenChunk()) == IO_OK) {
    IOResult r = IO_OK;
    // A chunk that is neither the name nor the colours leaves r at IO_OK and is skipped.
    if (!LoadNameChunk(iload, &r) && iload->CurChunkID() == kColoursChunk) {
      float v[11];
      ULONG nb = 0;
      // A chunk of any other length is an error, and the fields are assigned only after a good
      // read, so a failed one leaves them as they were.
      r = iload->CurChunkLengthLL() == sizeof(v) ? iload->Read(v, sizeof(v), &nb) : IO_ERROR;
      if (r == IO_OK) {
        diffuse_ = Color(v[0], v[1], v[2]);
        ambient_ = Color(v[3], v[4], v[5]);
        specular_ = Color(v[6], v[7], v[8]);
        opacity_ = v[9];
        selfIllum_ = v[10];
      }
    }
    iload->CloseChunk();
    if (r != IO_OK) return IO_ERROR;
  }
  return res == IO_ERROR ? IO_ERROR : IO_OK;
}

}  // namespace host

StdMat2* NewDefaultStdMat() {
  return new host::StdMaterial;
}
