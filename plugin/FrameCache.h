#pragma once
// The tornado object's frame cache lives with the frame driver's other simulation records.
#include "sim/FrameCache.h"
