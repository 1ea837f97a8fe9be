#pragma once
// The Render Look rollout's RENDER INK FRAME button: a script renders the current frame through
// the active camera over the last render, by the command verb ink.
#include <string>

class INode;
class TornadoObj;

constexpr int kTnRenderInkButton = 2316;

/// The script the button runs for the tornado node with this handle.
std::wstring InkButtonScript(unsigned long handle);

/// Runs RENDER INK FRAME: the script's text (or "(failed)") becomes the Render Look report and
/// is shown in the result box, as a success only when the render wrote its PNG. False for any
/// other control.
bool RunInkButton(TornadoObj& object, int control, INode* node);
