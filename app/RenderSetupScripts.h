#pragma once
// What V-Ray or Corona would answer to the render set-up's script. The runner has neither
// renderer and no script interpreter: it records the script by printing it, line by line, and
// answers "ok", so that a set-up on a scene claiming one of those renderers runs to its report.
// The sister renderer's script stays unanswered (no qrSet here), which the set-up reports.
namespace app {

/// Registers the answer with the host's script stand-in. Call once the plug-in is loaded.
void RegisterRenderSetupScripts();

}  // namespace app
