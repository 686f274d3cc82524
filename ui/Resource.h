#pragma once

// Resource and control numbers of the window. Notes and logs that name a control by its ID
// refer to these numbers.

// Templates, strings and the icon.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_MAIN_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;

// Window-menu command of the About item. The system reserves the low four bits of a menu
// command, so every command from 16 to 31 stands for it.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
// The window menu's own Close command is the system's SC_CLOSE (platform/SystemNames.h).

// The static control ID: labels, group boxes and the About box icon.
constexpr int IDC_STATIC = -1;

constexpr int IDC_LOAD_HEX_FILE = 1000;
constexpr int IDC_PROGRAM = 1001;
constexpr int IDC_VERIFY = 1002;
constexpr int IDC_ERASE = 1003;
constexpr int IDC_RUN_APPLICATION = 1004;
constexpr int IDC_PROGRESS = 1005;
constexpr int IDC_LOG = 1006;
constexpr int IDC_COM_PORT = 1007;
constexpr int IDC_BAUD_RATE = 1008;
constexpr int IDC_COMM_SETTINGS = 1009;
constexpr int IDC_BAUD_RATE_LABEL = 1011;
constexpr int IDC_CONNECT = 1012;
constexpr int IDC_COM_PORT_LABEL = 1015;
constexpr int IDC_WRITE_HEX_FILE = 1016;
constexpr int IDC_BOOTLOADER_VER = 1017;
constexpr int IDC_VID = 1019;
constexpr int IDC_PID = 1020;
constexpr int IDC_ENABLE_SERIAL = 1022;
constexpr int IDC_ENABLE_USB = 1023;
constexpr int IDC_IP_ADDRESS = 1025;
constexpr int IDC_ENABLE_ETHERNET = 1026;
constexpr int IDC_UDP_PORT = 1027;

// The window timer that moves the progress bar.
constexpr unsigned IDT_PROGRESS = 2;
constexpr unsigned PROGRESS_PERIOD_MS = 300;
