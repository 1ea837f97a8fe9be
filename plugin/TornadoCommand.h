#pragma once
// The verbs of tornadoCommand (node, verb [, argument]): each runs on the node's tornado at the
// host's current time and answers a text.
#include <string>

class INode;

/// The reply of a command verb on node's tornado ("not a QuorvaneTornado" for any other node,
/// the usage text for an unknown verb). Main thread only.
std::wstring TornadoCommand(INode* node, const std::wstring& verb, const std::wstring& argument);

/// What an unknown verb answers.
extern const wchar_t* const kTornadoCommandUsage;

/// Appends "qtn_destroy.log" to the NUL-terminated path in a buffer of 260 characters; the name
/// is cut short rather than written past the buffer.
void AppendLogFileName(char (&path)[260]);
