#pragma once
// The names of a sequence's frame files: the frame number goes before the extension of the
// name the user chose.
#include <string>

/// path with "_%04d" of frame put before the extension of its file name (the last "." after
/// the last "/" or "\"), or at its end when the file name has none: "out/dust.prt" and 7 give
/// "out/dust_0007.prt", "out/cuts.old/dust" and 3 "out/cuts.old/dust_0003"; -5 gives "_-005",
/// 12345 "_12345".
std::wstring SequenceFileName(const std::wstring& path, int frame);

/// The storm cloud's file of a frame: the stem, "_cloud", the frame suffix, the extension
/// ("out/tornado_density.vdb" and 7 give "out/tornado_density_cloud_0007.vdb").
std::wstring CloudSequenceFileName(const std::wstring& path, int frame);
