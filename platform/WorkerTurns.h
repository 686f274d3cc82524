#pragma once

// The browser has no threads for a worker: a worker started there (CWorkerThread::Start with
// a turn procedure) runs only when this is called. The page calls it whenever a worker may
// have something to do: when an input report has arrived, after the user's action has staged
// a request, and from a timer, which lets resends and failures fall due.
//
// Runs one turn of every running worker; true when any of them did work (read bytes or sent a
// frame), in which case the caller runs them again until none does. A call made from inside a
// turn does nothing and returns false.
bool RunWorkerTurns();
