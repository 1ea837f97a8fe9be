/*
 * Stores a triangle mesh with its map channels, keeps the public array pointers in step with that
 * storage, and reads and writes the mesh as nested chunks. Calls that resize an array or change a
 * channel end in Sync, which points verts, faces and the arrays of channels 0 and 1 at the current
 * vectors, so pointers taken earlier must be fetched again. Each used channel should hold one map
 * face per face; setNumFaces and setMapSupport maintain that, and IsValid tests it. Load fills a
 * separate mesh and copies it over this one only once IsValid accepts it.
 */
#include "host/Mesh.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/ILoad.h"
#include "host/ISave.h"
#include "host/Matrix3.h"
#include "host/MeshDisplay.h"

namespace {

constexpr USHORT kVertsChunk = 0x4000;
constexpr USHORT kFacesChunk = 0x4010;
constexpr USHORT kMapChunk = 0x4020;
constexpr USHORT kMapIndexChunk = 0x4021;
constexpr USHORT kMapVertsChunk = 0x4022;
constexpr USHORT kMapFacesChunk = 0x4023;

template <class T>
void Resize(std::vector<T>& v, int n, bool keep) {
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  // Without keep the storage is given back, as the host's own meshes do: a mesh that once held
  // a render's millions of faces must not hold their memory through every later small build.
  if (!keep) std::vector<T>().swap(v);
  v.resize(count);
}

// The chunk is closed even when the write fails, so begin and end calls stay paired for an
// enclosing chunk.
IOResult WriteChunk(ISave* isave, USHORT id, const void* data, size_t bytes) {
  isave->BeginChunk(id);
  ULONG nb = 0;
  const IOResult r = isave->Write(data, static_cast<ULONG>(bytes), &nb);
  isave->EndChunk();
  return r;
}

// A count followed by count records of recordBytes: the count must fill the chunk exactly.
bool ReadCounted(ILoad* iload, size_t recordBytes, std::vector<std::uint8_t>* out,
                 std::uint32_t* count) {
  ULONG nb = 0;
  if (iload->CurChunkLengthLL() < 4 || iload->Read(count, 4, &nb) != IO_OK) return false;
  // The product is taken in 64 bits so that it cannot wrap, and is checked before the buffer
  // grows, so a false count allocates nothing. Two faces of 20 bytes need exactly 40 bytes after
  // the count.
  const ULONGLONG need = static_cast<ULONGLONG>(*count) * recordBytes;
  if (need != iload->CurChunkBytesLeft() || need > 0xFFFFFFFFull) return false;
  out->resize(static_cast<size_t>(need));
  return need == 0 || iload->Read(out->data(), static_cast<ULONG>(need), &nb) == IO_OK;
}

}  // namespace

Mesh::Mesh() = default;

// Defined here because the unique_ptr member needs the complete MeshDisplay type to delete it, and
// the header only declares that class.
Mesh::~Mesh() = default;

// The display is built on the first request and stays owned by this mesh, so callers must not
// delete it. After a failed allocation display_ is still empty and the next call tries again.
BaseInterface* Mesh::GetInterface(Interface_ID id) {
  if (id != MaxSDK::Graphics::IMESH_DISPLAY2_INTERFACE_ID) return nullptr;
  if (!display_) {
    try {
      display_ = std::make_unique<host::MeshDisplay>(*this);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return display_.get();
}

// display_ is left out because a display is built for one particular mesh; the copy makes its own
// on request.
Mesh::Mesh(const Mesh& m) : bdgBox(m.bdgBox), verts_(m.verts_), faces_(m.faces_), maps_(m.maps_) {
  Sync();
}

Mesh& Mesh::operator=(const Mesh& m) {
  if (this != &m) {
    verts_ = m.verts_;
    faces_ = m.faces_;
    maps_ = m.maps_;
    bdgBox = m.bdgBox;
    Sync();
  }
  return *this;
}

// Must run after anything that can move or empty the vectors. An empty array or an unused channel
// gives null, not a dangling pointer.
void Mesh::Sync() {
  verts = verts_.empty() ? nullptr : verts_.data();
  faces = faces_.empty() ? nullptr : faces_.data();
  auto channel = [this](int mp, UVVert** tv, TVFace** tf) {
    *tv = nullptr;
    *tf = nullptr;
    if (mp < getNumMaps() && maps_[static_cast<size_t>(mp)].used) {
      MeshMap& m = maps_[static_cast<size_t>(mp)];
      *tv = m.tv.empty() ? nullptr : m.tv.data();
      *tf = m.tf.empty() ? nullptr : m.tf.data();
    }
  };
  channel(VERTEX_COLOR_CHANNEL, &vertCol, &vcFace);
  channel(1, &tVerts, &tvFace);
}

bool Mesh::setNumVerts(int n, bool keep) {
  if (n < 0) return false;
  Resize(verts_, n, keep);
  Sync();
  return true;
}

bool Mesh::setNumFaces(int n, bool keep) {
  if (n < 0) return false;
  Resize(faces_, n, keep);
  // Map faces follow the face count in every used channel, and without keep their old indices are
  // dropped too.
  for (MeshMap& m : maps_)
    if (m.used) Resize(m.tf, n, keep);
  Sync();
  return true;
}

void Mesh::setNumMaps(int n, bool keep) {
  if (n < 0) n = 0;
  if (n > MAX_MESHMAPS) n = MAX_MESHMAPS;
  if (!keep) maps_.clear();
  maps_.resize(static_cast<size_t>(n));
  Sync();
}

bool Mesh::mapSupport(int mp) const {
  return mp >= 0 && mp < getNumMaps() && maps_[static_cast<size_t>(mp)].used;
}

// Switching on a channel that is already used changes nothing. Switching one off discards its
// vertices and faces but leaves the slot, so other channels keep their numbers.
void Mesh::setMapSupport(int mp, bool support) {
  if (mp < 0 || mp >= MAX_MESHMAPS) return;
  if (mp >= getNumMaps()) {
    if (!support) return;
    // Channels in the gap stay unused: enabling channel 3 on a mesh with one slot grows it to
    // four, with 1 and 2 off.
    maps_.resize(static_cast<size_t>(mp) + 1);
  }
  MeshMap& m = maps_[static_cast<size_t>(mp)];
  if (support && !m.used) {
    m.used = true;
    m.tf.assign(faces_.size(), TVFace());
  } else if (!support) {
    m = MeshMap();
  }
  Sync();
}

void Mesh::setNumMapVerts(int mp, int n, bool keep) {
  if (mp < 0 || mp >= MAX_MESHMAPS) return;
  if (!mapSupport(mp)) setMapSupport(mp, true);
  Resize(maps_[static_cast<size_t>(mp)].tv, n, keep);
  Sync();
}

int Mesh::getNumMapVerts(int mp) const {
  return mapSupport(mp) ? maps_[static_cast<size_t>(mp)].getNumVerts() : 0;
}

// The count is not tied to the mesh's faces here; a caller that passes another number leaves a
// mesh that IsValid rejects.
void Mesh::setNumMapFaces(int mp, int n, bool keep) {
  if (mp < 0 || mp >= MAX_MESHMAPS) return;
  if (!mapSupport(mp)) setMapSupport(mp, true);
  Resize(maps_[static_cast<size_t>(mp)].tf, n, keep);
  Sync();
}

int Mesh::getNumMapFaces(int mp) const {
  return mapSupport(mp) ? maps_[static_cast<size_t>(mp)].getNumFaces() : 0;
}

UVVert* Mesh::mapVerts(int mp) {
  if (!mapSupport(mp)) return nullptr;
  auto& tv = maps_[static_cast<size_t>(mp)].tv;
  return tv.empty() ? nullptr : tv.data();
}

TVFace* Mesh::mapFaces(int mp) {
  if (!mapSupport(mp)) return nullptr;
  auto& tf = maps_[static_cast<size_t>(mp)].tf;
  return tf.empty() ? nullptr : tf.data();
}

void Mesh::setMapVert(int mp, int i, const UVVert& v) {
  if (!mapSupport(mp) || i < 0 || i >= getNumMapVerts(mp)) return;
  maps_[static_cast<size_t>(mp)].tv[static_cast<size_t>(i)] = v;
}

// The reference lasts only until the channel list is resized, for example by enabling a higher
// channel, so don't hold it across such calls.
MeshMap& Mesh::Map(int mp) {
  if (mp < 0 || mp >= MAX_MESHMAPS) {
    // No such channel: a scratch channel that belongs to no mesh.
    static thread_local MeshMap scratch;
    scratch = MeshMap();
    return scratch;
  }
  if (!mapSupport(mp)) setMapSupport(mp, true);
  return maps_[static_cast<size_t>(mp)];
}

// Unlike the other overload this never enables a channel; an unsupported one reads as a shared
// empty channel.
const MeshMap& Mesh::Map(int mp) const {
  static const MeshMap kNone;
  return mapSupport(mp) ? maps_[static_cast<size_t>(mp)] : kNone;
}

// Transforms the vertices themselves, not the corners of a finished box, so the result stays tight
// under rotation.
Box3 Mesh::getBoundingBox(const Matrix3* tm) const {
  Box3 box;
  for (const Point3& p : verts_) box += tm ? p * *tm : p;
  return box;
}

void Mesh::FreeAll() {
  verts_.clear();
  faces_.clear();
  maps_.clear();
  bdgBox.Init();
  Sync();
}

// Vertices, faces and channels are checked together, so an empty mesh passes. A channel just
// enabled on a mesh with faces fails until it has map vertices, since any index is out of range
// for an empty list.
bool Mesh::IsValid() const {
  const size_t nv = verts_.size();
  for (const Face& f : faces_)
    for (DWORD v : f.v)
      if (v >= nv) return false;
  for (const MeshMap& m : maps_) {
    if (!m.used) continue;
    if (m.tf.size() != faces_.size()) return false;
    for (const TVFace& f : m.tf)
      for (DWORD t : f.t)
        if (t >= m.tv.size()) return false;
  }
  return true;
}

IOResult Mesh::Save(ISave* isave) const {
  std::vector<std::uint8_t> buf;
  auto put32 = [&buf](std::uint32_t v) {
    // Lowest byte first: 0x4010 is stored as 10 40 00 00, whatever the machine's own byte order.
    for (int i = 0; i < 4; ++i) buf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto putF = [&put32](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(u);
  };
  put32(static_cast<std::uint32_t>(verts_.size()));
  for (const Point3& p : verts_) putF(p.x), putF(p.y), putF(p.z);
  if (WriteChunk(isave, kVertsChunk, buf.data(), buf.size()) != IO_OK) return IO_ERROR;
  buf.clear();
  put32(static_cast<std::uint32_t>(faces_.size()));
  for (const Face& f : faces_)
    put32(f.v[0]), put32(f.v[1]), put32(f.v[2]), put32(f.smGroup), put32(f.flags);
  if (WriteChunk(isave, kFacesChunk, buf.data(), buf.size()) != IO_OK) return IO_ERROR;
  for (size_t mp = 0; mp < maps_.size(); ++mp) {
    const MeshMap& m = maps_[mp];
    // Unused channels are skipped, which is why each written one carries its own index.
    if (!m.used) continue;
    isave->BeginChunk(kMapChunk);
    buf.clear();
    put32(static_cast<std::uint32_t>(mp));
    IOResult r = WriteChunk(isave, kMapIndexChunk, buf.data(), buf.size());
    buf.clear();
    put32(static_cast<std::uint32_t>(m.tv.size()));
    for (const UVVert& p : m.tv) putF(p.x), putF(p.y), putF(p.z);
    // After a failure the remaining writes are skipped, but control still reaches EndChunk below
    // before the error is returned.
    if (r == IO_OK) r = WriteChunk(isave, kMapVertsChunk, buf.data(), buf.size());
    buf.clear();
    put32(static_cast<std::uint32_t>(m.tf.size()));
    for (const TVFace& f : m.tf) put32(f.t[0]), put32(f.t[1]), put32(f.t[2]);
    if (r == IO_OK) r = WriteChunk(isave, kMapFacesChunk, buf.data(), buf.size());
    isave->EndChunk();
    if (r != IO_OK) return r;
  }
  return IO_OK;
}

// An error leaves this mesh as it was, because everything is read into m first. Chunks with an
// unknown id are closed unread.
IOResult Mesh::Load(ILoad* iload) {
  Mesh m;
  std::vector<std::uint8_t> buf;
  std::uint32_t n = 0;
  // Copying with memcpy avoids unaligned access; it takes the machine's byte order, which agrees
  // with Save on little-endian processors.
  auto get32 = [&buf](size_t at) {
    std::uint32_t v;
    std::memcpy(&v, buf.data() + at, 4);
    return v;
  };
  auto getF = [&buf](size_t at) {
    float f;
    std::memcpy(&f, buf.data() + at, 4);
    return f;
  };
  IOResult res;
  while ((res = iload->OpenChunk()) == IO_OK) {
    const USHORT id = iload->CurChunkID();
    bool ok = true;
    if (id == kVertsChunk) {
      ok = ReadCounted(iload, 12, &buf, &n);
      if (ok) {
        m.verts_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
          m.verts_[i] = Point3(getF(12 * i), getF(12 * i + 4), getF(12 * i + 8));
      }
    } else if (id == kFacesChunk) {
      ok = ReadCounted(iload, 20, &buf, &n);
      if (ok) {
        m.faces_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          Face& f = m.faces_[i];
          // Each 20-byte record holds three indices at offsets 0, 4 and 8, the smoothing group at
          // 12 and the flags at 16, in the order Save writes them.
          f.setVerts(get32(20 * i), get32(20 * i + 4), get32(20 * i + 8));
          f.smGroup = get32(20 * i + 12);
          f.flags = get32(20 * i + 16);
        }
      }
    } else if (id == kMapChunk) {
      // This starting value lies outside the channel range, so a map chunk without an index chunk
      // fails the check after the loop.
      std::uint32_t channel = 0xFFFFFFFFu;
      MeshMap map;
      map.used = true;
      while (ok && iload->OpenChunk() == IO_OK) {
        const USHORT sub = iload->CurChunkID();
        ULONG nb = 0;
        if (sub == kMapIndexChunk) {
          ok = iload->CurChunkLengthLL() == 4 && iload->Read(&channel, 4, &nb) == IO_OK &&
               channel < MAX_MESHMAPS;
        } else if (sub == kMapVertsChunk) {
          ok = ReadCounted(iload, 12, &buf, &n);
          if (ok) {
            map.tv.resize(n);
            for (std::uint32_t i = 0; i < n; ++i)
              map.tv[i] = Point3(getF(12 * i), getF(12 * i + 4), getF(12 * i + 8));
          }
        } else if (sub == kMapFacesChunk) {
          ok = ReadCounted(iload, 12, &buf, &n);
          if (ok) {
            map.tf.resize(n);
            for (std::uint32_t i = 0; i < n; ++i)
              map.tf[i].setTVerts(get32(12 * i), get32(12 * i + 4), get32(12 * i + 8));
          }
        }
        iload->CloseChunk();
      }
      if (ok) ok = channel < MAX_MESHMAPS;
      if (ok) {
        // Channels may come in any order, and gaps are filled with unused ones. If an index
        // appears twice, the later chunk replaces the earlier.
        if (m.maps_.size() <= channel) m.maps_.resize(channel + 1);
        m.maps_[channel] = std::move(map);
      }
    }
    iload->CloseChunk();
    if (!ok) return IO_ERROR;
  }
  // Indices are checked only now because faces may be read before the vertices they refer to.
  if (res == IO_ERROR || !m.IsValid()) return IO_ERROR;
  m.Sync();
  *this = m;
  return IO_OK;
}

// A channel that is absent counts as unused, so meshes that differ only in trailing unused slots
// are equal. The bounding box and the display are not compared.
bool Mesh::operator==(const Mesh& m) const {
  if (verts_ != m.verts_ || faces_ != m.faces_) return false;
  const size_t n = std::max(maps_.size(), m.maps_.size());
  for (size_t i = 0; i < n; ++i) {
    const bool a = i < maps_.size() && maps_[i].used;
    const bool b = i < m.maps_.size() && m.maps_[i].used;
    if (a != b) return false;
    if (a && (maps_[i].tv != m.maps_[i].tv || maps_[i].tf != m.maps_[i].tf)) return false;
  }
  return true;
}
