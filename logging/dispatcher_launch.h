// Starting the dispatcher program.
//
// StartDispatcherProgram spawns the program (a name without "/" is looked up on
// PATH), without arguments and with standard input from /dev/null, then waits
// at most timeout_ms until the dispatcher socket accepts a connection.  It
// answers false when the program cannot be started, ends with a failure before
// accepting, or does not accept in time.  Started processes are always reaped:
// at once when they end (a dispatcher detaches and its starter exits once it
// listens), otherwise by a later ReapStartedDispatchers.
#pragma once

#include <string>

namespace beacon {

bool StartDispatcherProgram(const std::string& program, const std::string& socket_path,
                            int timeout_ms);
// GetDispatcherPath, then StartDispatcherProgram on the dispatcher socket with
// the standard time-out.
bool LaunchDispatcher();
// Collects started processes that have ended since.
void ReapStartedDispatchers();

}  // namespace beacon
