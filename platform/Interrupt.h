#pragma once

// Ctrl-C, and a request from the system to terminate, turned from the end of the process into a
// flag that the program's main loop looks at, so that a command can stop its worker, say where
// it left the device and exit with the status its caller expects of an interrupted program.

// Catches the interrupt (Ctrl-C) and the request to terminate from now on. Call once, early.
void CatchInterrupts();

// How many interrupts have come since CatchInterrupts.
int InterruptCount();

// The kind of the first interrupt, as the exit status of a program it ended: 128 plus the
// signal's number on POSIX (130 for Ctrl-C, 143 for a terminate request), the status of a
// console program ended by Ctrl-C on Windows. 0 while none has come.
int InterruptExitStatus();

// Counts one interrupt as if Ctrl-C had come: for a program that runs commands in its own
// process (a test), whose Ctrl-C cannot be told from the process's own.
void RaiseInterrupt();
// Forgets every interrupt so far, the kind of the first included.
void ClearInterrupts();
