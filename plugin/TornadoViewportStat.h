#pragma once
// The viewport display's counters as the command verb vpstat reports them.
#include <string>

class TornadoObj;

/// "pts a shown b sim c cache d busy e gpuCount f fails g displays h stormDisp i meshF j dest k":
/// the particle item's points, the last displayed and simulated frames, the cached frames, the
/// busy flag, the particle item's realised vertices, failures and displays, the cloud item's
/// displays, the mesh's faces and the destruction status text. Missing items count 0.
std::wstring ViewportStatText(const TornadoObj& object);
