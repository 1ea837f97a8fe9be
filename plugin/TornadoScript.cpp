/*
 * Makes the tornado's info line and command verbs callable from MaxScript. Each wrapper checks the
 * argument count, unwraps the script values into a node and wide strings, and wraps the returned
 * text in a new String. The info line combines the object's own fields with statistics read from
 * its solver context.
 */
#include "plugin/TornadoScript.h"

#include <cstring>

#include "host/INode.h"
#include "host/MaxScript.h"
#include "platform/Text.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoObj.h"
#include "sim/kernels/ParticleSolver.h"

const char* const kTornadoVersion = "1.0";

namespace {

Value* TornadoInfoFn(Value** args, int count) {
  check_arg_count(tornadoInfo, 1, count);
  return new String(TornadoInfo(args[0]->to_node()));
}

Value* TornadoCommandFn(Value** args, int count) {
  // The third argument is optional, so both 2 and 3 pass; for other counts the error names 2 as
  // the expected number.
  if (count != 2 && count != 3) throw ArgCountError(L"tornadoCommand", 2, count);
  INode* node = args[0]->to_node();
  const std::wstring verb = args[1]->to_string();
  const std::wstring argument = count == 3 ? args[2]->to_string() : L"";
  return new String(TornadoCommand(node, verb, argument));
}

}  // namespace

void RegisterTornadoScriptFunctions() {
  // Function-local statics are constructed on the first call only, so a repeated call registers
  // nothing twice.
  static Primitive info(L"tornadoInfo", TornadoInfoFn, 0);
  static Primitive command(L"tornadoCommand", TornadoCommandFn, 0);
}

std::wstring TornadoInfo(INode* node) {
  TornadoObj* obj = TornadoOfNode(node);
  if (!obj) return L"not a QuorvaneTornado";
  TnSimStats stats;
  TnGetStats(&stats, obj->sim);
  char gpu[128] = {};
  if (!TnGpuInfo(gpu, sizeof gpu, nullptr)) gpu[0] = '\0';
  gpu[sizeof gpu - 1] = '\0';
  // A failed query has emptied the buffer above, discarding partly written text, so the line then
  // reads gpu=none.
  if (!gpu[0]) std::strcpy(gpu, "none");
  std::wstring line = platform::FormatW(
      L"version=%S frame=%d dust=%d debris=%d cloud=%d capacity=%d stepMs=%.2f viewMs=%.2f "
      L"maxWind=%.1f gpuGB=%.2f gridCells=%d cacheFrames=%d cacheMB=%.0f collider=%dx%d "
      L"bursts=%d gpu=%S",
      kTornadoVersion, obj->lastSimFrame, stats.liveDust, stats.liveDebris, stats.liveCloud,
      stats.capacity, stats.stepMs, stats.viewMs, static_cast<double>(stats.maxWind),
      static_cast<double>(stats.deviceBytes) / 1e9, stats.gridCells,
      static_cast<int>(obj->frameCache.frames.size()),
      static_cast<double>(obj->frameCache.bytes) / 1048576.0, obj->colliderColumns,
      obj->colliderRows, static_cast<int>(obj->bursts.size()), gpu);
  line += platform::FormatW(L" instCalls=%d instLast=%zu instBy=%s", obj->instCalls, obj->instLast,
                            obj->instBy.c_str());
  return line;
}
