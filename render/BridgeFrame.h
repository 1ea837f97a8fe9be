#pragma once
// One bridge frame for sister plug-ins: the simulation brought to the frame, its particles
// turned into density layers (or the solver's funnel box and dust splats), the storm cloud
// baked into a layer, the lightning and spark arcs, and thinned render particles.
#include <cstdint>

#include "host/TimeValue.h"
#include "render/BridgeRecords.h"

class INode;
class TornadoObj;

/// The frame's length scale k: UnitsPerMetre(t) x the system unit in metres.
float BridgeLengthScale(TornadoObj& object, TimeValue t);

/// Fills the first 472 bytes of frame for node at t and a new QTNKeep (its pointer at 464,
/// owned by the caller) with every array the frame points to. extended adds the colour and
/// velocity grids of the particle layer. 1 when the frame holds a layer or a lightning segment,
/// else 0; 0 with a zeroed frame and no QTNKeep for a node without a tornado or a simulation
/// that cannot reach the frame. Holds the object's simulation lock; logs two lines at most.
int32_t BuildBridgeFrame(INode* node, TimeValue t, QTNFrame& frame, bool extended);
