#pragma once
// The tornado's two global script functions, tornadoInfo (node) and tornadoCommand (node, verb
// [, argument]), registered by name for the life of the plug-in.
#include <string>

class INode;

/// The plug-in's version text, as tornadoInfo reports it.
extern const char* const kTornadoVersion;

/// Registers both functions (once; they go with the plug-in's statics).
void RegisterTornadoScriptFunctions();

/// The info line of node's tornado, or "not a QuorvaneTornado".
std::wstring TornadoInfo(INode* node);
/// The reply of a command verb on node's tornado.
std::wstring TornadoCommand(INode* node, const std::wstring& verb, const std::wstring& argument);
