#pragma once
// The window's fixed texts that more than one place shows. Plain macros of string literals,
// so that the resource script of the Windows build reads them as the code does; the includer
// defines OSTREL_VERSION_SHORT, the product's MAJOR.MINOR (the build does).

// The title of the main window.
#define MAIN_DIALOG_CAPTION "Ostrel Firmware Update Tool Version v" OSTREL_VERSION_SHORT
// String IDS_ABOUTBOX: the window menu's About item.
#define ABOUT_MENU_TEXT "&About Pellarin..."
// The About box: its title, the name with the version, the copyright line.
#define ABOUT_BOX_CAPTION "About Pellarin"
#define ABOUT_BOX_VERSION "Pellarin v" OSTREL_VERSION_SHORT
#define ABOUT_BOX_COPYRIGHT "Copyright (C) Ostrel. All rights reserved."
