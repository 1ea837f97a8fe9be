#include "fracture/CellJob.h"

#include <algorithm>

#include "fracture/BondBuild.h"
#include "fracture/CutStop.h"
#include "fracture/MassFrame.h"
#include "fracture/WorkerTeam.h"

namespace shc {

void CellJob::Run(const std::atomic<bool>& stop) {
  CellScratch scratch;
  scratch.Prepare(*mesh);
  const std::int32_t count = static_cast<std::int32_t>(seeds->size());
  // Seeds are handed out in the seed grid's cell order, so that consecutive cells of a worker
  // read neighbourhoods that are already in its cache; each seed still writes its own slot.
  std::int32_t cut = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    const std::int32_t next = nextSeed.fetch_add(1);
    if (next >= count) break;
    if ((cut++ & 15) == 0) StopOnEsc();
    const std::int32_t index = seedGrid->seedIds[static_cast<std::size_t>(next)];
    SeedCellOutput& out = (*outputs)[static_cast<std::size_t>(index)];
    CutSeedCell(index, *mesh, *seeds, *seedGrid, *triangleGrid, *settings, *inside, eps, scratch,
                out);
    out.contacts.resize(out.pieces.size());
    for (std::size_t p = 0; p < out.pieces.size(); ++p) {
      Piece& piece = out.pieces[p];
      if (stretched) {
        for (V3& v : piece.vertices) v[stretchAxis] *= unsqueeze;
      }
      CutFaceContacts(piece, out.faceSeed[p], settings->interiorUvScale, out.contacts[p]);
      ComputeMassFrame(piece, shellThickness);
    }
  }
}

bool CellJob::RunAll(int threads, std::string& error) {
  const int count = static_cast<int>(std::min<std::size_t>(seeds->size(), 1u << 20));
  const int workers = std::max(1, std::min(count, threads));
  return RunOnThreads(
      workers, [this](const std::atomic<bool>& stop) { Run(stop); }, error);
}

}  // namespace shc
