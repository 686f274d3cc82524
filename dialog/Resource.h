#pragma once

// Resource and control numbers of the window. Notes and logs that name a control by its ID
// refer to these numbers.
//
// Plain macros, so that the resource script of the Windows build reads the same numbers as
// the code (the resource compiler knows no C++).

// Templates, strings and the icon.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128

// Window-menu command of the About item. The system reserves the low four bits of a menu
// command, so every command from 16 to 31 stands for it.
#define IDM_ABOUTBOX 0x0010u
// The window menu's own Close command is the system's SC_CLOSE (platform/SystemNames.h).

// The static control ID: labels, group boxes and the About box icon.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDC_LOAD_HEX_FILE 1000
#define IDC_PROGRAM 1001
#define IDC_VERIFY 1002
#define IDC_ERASE 1003
#define IDC_RUN_APPLICATION 1004
#define IDC_PROGRESS 1005
#define IDC_LOG 1006
#define IDC_COM_PORT 1007
#define IDC_BAUD_RATE 1008
#define IDC_COMM_SETTINGS 1009
#define IDC_BAUD_RATE_LABEL 1011
#define IDC_CONNECT 1012
#define IDC_COM_PORT_LABEL 1015
#define IDC_WRITE_HEX_FILE 1016
#define IDC_BOOTLOADER_VER 1017
#define IDC_VID 1019
#define IDC_PID 1020
#define IDC_ENABLE_SERIAL 1022
#define IDC_ENABLE_USB 1023
#define IDC_IP_ADDRESS 1025
#define IDC_ENABLE_ETHERNET 1026
#define IDC_UDP_PORT 1027

// The window timer that moves the progress bar.
#define IDT_PROGRESS 2u
#define PROGRESS_PERIOD_MS 300u
