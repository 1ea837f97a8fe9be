#pragma once
// The user's two doors into a tornado as the runner drives them: panel buttons pressed by
// caption or control id, and the script functions, each printed with the dialogs it showed and
// the prompt-line history it left.
#include <string>

class INode;

namespace app {

/// The first node of the scene whose object is a QuorvaneTornado, or nullptr.
INode* FindTornadoNode();
/// Opens the tornado's panel, presses the button whose caption or decimal id is button, prints
/// what the user would see and closes the panel. False when no open rollout has that button.
bool PressPanelButton(INode* tornado, const std::wstring& button);
/// True when reply, tornadoCommand's answer to verb, is a failure: the usage text of an unknown
/// verb, "not a QuorvaneTornado", a reply starting "failed", the collider's warnings, or the
/// verb's own complaint ("verb: no ...", "verb: cannot ...", its usage, "... failed").
bool IsFailedReply(const std::wstring& verb, const std::wstring& reply);
/// Calls tornadoCommand (verb, argument) or, for the verb "info", tornadoInfo on tornado and
/// prints the reply, the dialogs and the prompt lines. False (the reply also on stderr) when the
/// call raised an error, the verb is unknown or its reply is a failure.
bool RunTornadoVerb(INode* tornado, const std::wstring& verb, const std::wstring& argument);

}  // namespace app
