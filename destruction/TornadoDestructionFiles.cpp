// The tornado object's doors to the events and pieces files.
#include <string>

#include "destruction/DestructionKey.h"
#include "destruction/EventsFile.h"
#include "destruction/PiecesFile.h"
#include "host/Interface.h"
#include "host/TimeValue.h"
#include "platform/Paths.h"
#include "plugin/TornadoObj.h"

namespace {

// The destruction's folder beside the saved scene; empty when the scene was never saved.
std::wstring EventsPath() {
  const std::wstring folder = tn::DestructionFolder();
  return folder.empty() ? folder : folder + L"/events.txt";
}

}  // namespace

int32_t TornadoObj::WriteEvents(TimeValue t, std::wstring& path) {
  path.clear();
  if (!destruct || destruct->pieces.empty()) return -1;
  path = EventsPath();
  if (path.empty()) return -1;
  return tn::WriteEventsFile(*destruct, UnitsPerMetre(t), static_cast<float>(GetFrameRate()),
                             path);
}

int32_t TornadoObj::ExportPieces(TimeValue t, const std::wstring& path, std::wstring& reply) {
  if (!destruct || destruct->pieces.empty()) {
    reply = L"exportpieces: build the destruction first (BUILD DESTRUCTION).";
    return -1;
  }
  return tn::WritePiecesFile(*destruct, UnitsPerMetre(t), path, reply);
}
