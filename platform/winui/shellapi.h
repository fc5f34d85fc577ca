// Starting programs the way the shell does: ShellExecuteW and ShellExecuteExW for the
// programs this system runs ("regedit", which is orvena-regedit here). No shell is
// involved: the parameters are split by the Windows command-line rules into arguments.
#pragma once

#include "platform/base/win32-types.h"

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Results of 32 and below are failures (these and the ERROR_* codes they equal).
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // the ShellExecuteW-style result
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;  // with SEE_MASK_NOCLOSEPROCESS: waitable, closed by the caller
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// The verb is "open" (or none). The program is looked for next to the running program,
// then in $ORVENA_BIN_DIR, then on PATH. Success: a value above 32.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show_command);
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);
