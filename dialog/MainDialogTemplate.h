#pragma once
#include "dialog/DialogTemplate.h"

// Template IDD_MAIN_DIALOG: the main window's caption, size, font and its 31 controls.
const DialogTemplate& MainDialogTemplate();
// Template IDD_ABOUTBOX: the About box.
const DialogTemplate& AboutBoxTemplate();

// The string table: the text of a string resource, empty when there is none.
const char* LoadResourceString(int id);
