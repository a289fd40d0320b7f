// Stopping the process early, the one way every unrecoverable failure ends a
// run: what standard output holds is written out first, then the message
// goes to standard error, then the process exits with its status.
#pragma once

#include <string>
#include <string_view>

namespace sdk {

// Writes out buffered standard output through the registered flush hooks,
// writes `message` and a line feed to standard error, and ends the process
// with `status` at once: no destructors of static objects, no exit handlers,
// so a stop from under a lock cannot wait on that lock.
[[noreturn]] void StopProcess(int status, std::string_view message);

// From now on, an allocation that fails where nothing catches the failure,
// on any thread, ends the process as StopProcess(1, message) does instead
// of aborting it. Called again, it replaces the message.
void StopOnOutOfMemory(std::string message);

// A function that writes out what an output stream of the process holds.
// The stream registers it when it is created; StopProcess calls every hook,
// in the order of registration. Up to eight hooks are kept, later ones are
// ignored; registering the same hook twice keeps it once.
using FlushHook = void (*)();
void RegisterFlushHook(FlushHook hook);

// Calls every registered flush hook, as StopProcess does: what the process
// wrote to its buffered standard output so far reaches it. Called before
// anything is written to standard error, so that the two keep the order the
// process wrote them in, and before the process waits on the network, so
// that a progress line is out while it waits (and not lost if the process
// is then killed). Hooks may be called from any thread.
void FlushOutput();

}  // namespace sdk
