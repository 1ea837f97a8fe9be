#pragma once
// The panel's generated scripts run the same way everywhere: quietly, as non-embedded script
// source, their string result (when they give one) the reply.
#include <string>

#include "host/MaxScript.h"

/// Runs text; true when it ran and, with textResult, answered a string (stored there).
inline bool RunPanelScript(const std::wstring& text, std::wstring* textResult = nullptr) {
  FPValue value;
  const BOOL ran =
      ExecuteMAXScriptScript(text.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, &value);
  if (!ran) return false;
  if (!textResult) return true;
  if (value.type != TYPE_STRING || !value.s) return false;
  *textResult = value.s;
  return true;
}
