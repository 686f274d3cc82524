#pragma once

// The application object of the Windows program: runs the main dialog and ends the program
// when it closes.
class CQuorlinApp {
public:
    // Runs the dialog modally; returns false, so that the program ends after it.
    bool InitInstance();
};

extern CQuorlinApp theApp;
