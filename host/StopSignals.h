#pragma once
// Ctrl+C (SIGINT) and SIGTERM as a request to stop. The handler only takes note: a program asks
// at a point where it can stop cleanly (a run loop's frame, a tool's step loop), or watches the
// notifier for its event loop, and then ends as its own quit command would.
namespace host {

// Installs the handlers for SIGINT and SIGTERM (once; later calls change nothing).
void CatchStopSignals();
// The signal that asked to stop, 0 while none has.
int StopSignal();
// A descriptor that becomes readable once a stop signal has come; -1 before CatchStopSignals.
int StopSignalNotifier();

}  // namespace host
