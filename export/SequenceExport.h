#pragma once
// The tornado's simulation written out for other tools, one file per frame of the animation
// range: the particles (with the storm cloud's points) as PRT files, or the density (and the
// storm cloud's density) as OpenVDB files.
#include <string>

class TornadoObj;

/// Simulates every frame from max(range start, startFrame) to the range's end exactly (the
/// exact-frame road, SimulateSolverToFrame) and writes SequenceFileName(path, frame) for each,
/// plus CloudSequenceFileName(path, frame) for the volume while the storm cloud is on. Shows
/// progress on the prompt line (popped on every path) and stops after a frame when Esc is down.
/// True only when every frame and every cloud file was written; report then reads "N .prt files,
/// X.X M particles" (or ".vdb files, X.X M voxels") and the first frame's name. A stop keeps the
/// files written so far, adds the summary of those and names the reason ("Simulation failed at
/// frame 7", "Stopped by Esc after frame 5.", "Fetch failed", "Density failed", "Could not write
/// " + name). An empty path or range writes nothing. Main thread only.
bool ExportSequence(TornadoObj* object, bool volume, const std::wstring& path,
                    std::wstring& report);
