/*
 * Stores a material's name as one chunk and reads it back, stepping over chunks it does not
 * recognise.
 */
#include "host/Mtl.h"

#include "host/ILoad.h"
#include "host/ISave.h"

namespace {
constexpr USHORT kNameChunk = 0x3000;
}  // namespace

IOResult MtlBase::Save(ISave* isave) {
  isave->BeginChunk(kNameChunk);
  const IOResult r = isave->WriteWString(name_);
  isave->EndChunk();
  return r;
}

bool MtlBase::LoadNameChunk(ILoad* iload, IOResult* result) {
  if (iload->CurChunkID() != kNameChunk) return false;
  *result = iload->ReadWStringChunk(name_);
  return true;
}

IOResult MtlBase::Load(ILoad* iload) {
  IOResult res;
  while ((res = iload->OpenChunk()) == IO_OK) {
    IOResult r = IO_OK;
    LoadNameChunk(iload, &r);
    iload->CloseChunk();
    // The chunk is closed before an error returns, so opens and closes stay paired.
    if (r != IO_OK) return r;
  }
  return res == IO_ERROR ? IO_ERROR : IO_OK;
}
