// Numbers of the program's resources: dialogs, controls, strings, icon.
#pragma once

// Dialog templates; the German one is the English number + 1.
constexpr int IDD_MAIN_EN = 110;
constexpr int IDD_MAIN_DE = 111;

// Icon group
constexpr int IDI_APP = 120;

// Controls of the main dialog
constexpr int IDC_CARD_LIST = 1013;
constexpr int IDC_MANUFACTURER = 1014;
constexpr int IDC_ABOUT = 1015;
constexpr int IDC_CAPACITY = 1016;
constexpr int IDC_FREE = 1017;
constexpr int IDC_VOLUME_SERIAL = 1018;
constexpr int IDC_CARD_ID = 1020;
constexpr int IDC_STATIC = 0xFFFF;  // controls without an id of their own

// Strings
constexpr int IDS_NONE_EN = 10;
constexpr int IDS_NONE_DE = 11;
constexpr int IDS_MANUFACTURER_BASE = 100;  // + the manufacturer number
