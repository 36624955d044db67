// Resource identifiers of corvmon.exe: menus, accelerators, dialogs and
// their controls, icons. Shared by corvmon.rc and the window code (and by
// the window tests' probe, which names what it reads).
#pragma once

// Icons.
#define IDI_CORVANE 1

// The main window's menu bar and the icon's pop-up menu.
#define IDR_MONPANEL 100
#define IDR_ICONMENU 101
#define IDR_ACCELERATORS 102

// Menu commands (above the dialog codes IDOK/IDCANCEL, which the dialog
// manager may send the main window for Enter and Escape).
#define IDM_LOADDEFAULT 40001
#define IDM_SAVESETTING 40002
#define IDM_TEMP 40003
#define IDM_EXIT 40004
#define IDM_CONTENTS 40005
#define IDM_ABOUT 40006
#define IDM_ICONRESTORE 40011
#define IDM_ICONEXIT 40012

// The unit dialog (frmTempUnit): Command1 is its default button (IDOK).
#define IDD_TEMPUNIT 200
#define IDC_UNITFRAME 201
#define IDC_CELSIUS 202
#define IDC_FAHRENHEIT 203

// The About box (frmAbout): cmdOk is its default button (IDOK).
#define IDD_ABOUT 210
#define IDC_PRODUCTFRAME 211
#define IDC_PRODUCTSTRING 212
#define IDC_COPYRIGHTSTRING 213
