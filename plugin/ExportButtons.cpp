/*
 * Asks for a file name and writes the particles or the volume to it, with the control number
 * choosing the ExportKind that supplies the preset name, filter, extension and caption. The object
 * is touched only after the dialog has returned a name, and the report is stored before the result
 * box shows it.
 */
#include "plugin/ExportButtons.h"

#include <string>

#include "export/SequenceExport.h"
#include "host/Interface.h"
#include "host/Sinks.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoObj.h"

namespace {

constexpr DWORD kPathChars = 260;

struct ExportKind {
  const wchar_t* preset;
  const wchar_t* filter;  // description and pattern pairs, ended by an empty string
  const wchar_t* extension;
  const wchar_t* caption;
};

// The visible zeros end the description and the pattern; the literal's own terminator is the empty
// string that closes the list.
constexpr wchar_t kPrtFilter[] = L"Krakatoa PRT (*.prt)\0*.prt\0";
constexpr wchar_t kVdbFilter[] = L"OpenVDB (*.vdb)\0*.vdb\0";

constexpr ExportKind kParticles{L"tornado_particles.prt", kPrtFilter, L"prt",
                                L"QuorvaneTornado - export particles"};
constexpr ExportKind kVolume{L"tornado_density.vdb", kVdbFilter, L"vdb",
                             L"QuorvaneTornado - export volume"};

}  // namespace

TnButtonRun RunExportButton(TornadoObj& object, int control) {
  if (control != kTnExportParticlesButton && control != kTnExportVolumeButton)
    return TnButtonRun::NotMine;
  const bool volume = control == kTnExportVolumeButton;
  const ExportKind& kind = volume ? kVolume : kParticles;
  wchar_t file[kPathChars] = {};
  // copy adds no terminator; stopping at 259 characters leaves the last zero of the cleared buffer
  // in place.
  std::wstring(kind.preset).copy(file, kPathChars - 1);
  OPENFILENAMEW ofn;
  ofn.hwndOwner = GetCOREInterface()->GetMAXHWnd();
  ofn.lpstrFilter = kind.filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrDefExt = kind.extension;
  ofn.Flags = OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&ofn)) return TnButtonRun::Cancelled;
  const std::wstring path = file;
  std::wstring report;
  // The icon follows the result: a stopped export that wrote some frames still warns.
  const bool ok = ExportSequence(&object, volume, path, report);
  object.exportReport = report;
  ShowResultBox(kind.caption, report + L"\n\n" + path, ok, nullptr);
  return TnButtonRun::Done;
}
