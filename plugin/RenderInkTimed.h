#pragma once
// TornadoObj::RenderInk with the seconds of its stages, for the benchmark of the frame.
#include <string>

#include "host/TimeValue.h"

class INode;
class TornadoObj;

/// Seconds of one render's stages (0 for a stage that did not run).
struct TnInkFrameTimes {
  double simulate = 0.0;  // the solver to the frame
  double gather = 0.0;    // particles, storm points, lights, mattes, background
  double volume = 0.0;    // the volume look (inkStyle 1 and 2)
  double ink = 0.0;       // the ink look (inkStyle 0 and 2)
  double write = 0.0;     // the PNG
};

/// RenderInk of object; times (may be null) gets the seconds of each stage reached.
bool RenderInkTimed(TornadoObj& object, TimeValue t, INode* tornado, INode* camera, int width,
                    int height, const std::wstring& background, const std::wstring& output,
                    std::wstring& report, TnInkFrameTimes* times);
