#pragma once
// The Export rollout's buttons: EXPORT PARTICLES (.prt) and EXPORT VOLUME (.vdb) ask for a file
// name and write the sequence.
class TornadoObj;

constexpr int kTnExportParticlesButton = 2330;
constexpr int kTnExportVolumeButton = 2331;

/// What a press of a control came to.
enum class TnButtonRun {
  NotMine,    // another unit's control
  Done,       // ran: the panel's texts and the viewports are refreshed
  Cancelled,  // the user cancelled the save dialog: nothing changed
};

/// Runs an export button: the save dialog (preset "tornado_particles.prt" or
/// "tornado_density.vdb", asking before overwriting), then ExportSequence into the Export
/// report and its result box (icon by the export's result). Main thread only.
TnButtonRun RunExportButton(TornadoObj& object, int control);
