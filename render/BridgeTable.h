#pragma once
// The bridge table that sister plug-ins find by name (QTN_GetBridge) and the process-wide kept
// frame behind it: the last built frame is handed out again, as separate copies, while its key
// (time, object state, parameters, node and its whole transform) holds. Any thread may call;
// one mutex guards the kept state.
#include <cstdint>

#include "host/TimeValue.h"
#include "render/BridgeRecords.h"

class INode;
class TornadoObj;

/// The static table, version 4.
const QTNBridge& TheBridgeTable();

/// Slot 0: 1 when node holds an object whose base object is a tornado.
int32_t BridgeIsTornadoNode(INode* node);
/// Slot 1: fills 472 bytes of out and hands out a QTNKeep at 464 (null for a refused node).
int32_t BridgeGetFrame(INode* node, TimeValue t, QTNFrame* out);
/// Slot 2: releases a copy handed out; null is ignored.
void BridgeFreeFrame(QTNKeep* keep);
/// Slot 4: 600 bytes with the layers' extra records; size below 600 writes nothing.
int32_t BridgeGetFrameEx(INode* node, TimeValue t, QTNFrame* out, int32_t size);
/// Slot 5: 1424 bytes with the vortex and look values; 1 for any tornado node.
int32_t BridgeGetRenderFrame(INode* node, TimeValue t, QTNFrame* out, int32_t size);
/// Slot 6: 1440 bytes with the render particles.
int32_t BridgeGetRenderFrameParticles(INode* node, TimeValue t, QTNFrame* out, int32_t size);

/// FNV-1a over every float, int and three-component parameter of the object's block at t.
uint64_t ParamBlockHash(TornadoObj* object, TimeValue t);

/// Makes the kept state (at load, so that it goes at unload, before the module's code).
void BridgeKeptStateAtLoad();
/// Drops the kept frame (copies handed out stay valid); the next request builds.
void BridgeReleaseKept();
/// How many frames the bridge has built (a test and statistics hook).
uint64_t BridgeBuildCount();
