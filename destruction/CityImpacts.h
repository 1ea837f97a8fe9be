#pragma once
// WRITE CITY DESTRUCTION: the first frame at which the tornado's wind breaks each building of the
// sister city plug-in, written into the impact file the city reads as the timeline plays, with
// one debris burst per breaking building for the tornado's particles.
#include <string>

#include "host/TimeValue.h"

class INode;
class TornadoObj;

namespace tn {

/// The impact file: beside the saved scene as "<scene>_impact.txt", else the user's local data
/// folder's QuorvaneFX/untitled_impact.txt. Empty when there is no such place.
std::wstring CityImpactPath();
/// Writes the impact file for the tornado node of object at t; reply says what happened. False
/// (nothing written, bursts untouched) without a city, a place or a writable file.
bool WriteCityImpacts(TornadoObj* object, TimeValue t, INode* node, std::wstring& reply);

}  // namespace tn
