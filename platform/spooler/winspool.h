// The print spooler API for programs, the driver and the monitors: printer and
// job structures with the Windows field order, constants, and the winspool calls.
// Calls reach orvena-spoold over its RPC socket; failures set the last error.
#pragma once

#include "platform/base/win32-types.h"

using ACCESS_MASK = DWORD;

// Access rights for OpenPrinterW.
constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;
// Its low bits, 0xC, equal PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE (0x4 | 0x8); AddPrinterW
// opens the new queue with it.
constexpr ACCESS_MASK PRINTER_ALL_ACCESS = 0x000F000C;

// EnumPrintersW flags.
constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
// Separate bits, so a caller may combine them in one Flags value.
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;

// Printer status bits (PRINTER_INFO_2::Status, PRINTER_INFO_6).
constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
// Bits in PRINTER_INFO_2W::Status and PRINTER_INFO_6::dwStatus; SetPrinterW level 6 sends the
// whole word, so callers set or clear bits in the value they read.
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;

// Bits carried in the Attributes field of PRINTER_INFO_2W and PRINTER_INFO_4W.
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

// Job status bits.
constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
// One bit each, so a job's Status may hold several at once.
constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
constexpr DWORD JOB_STATUS_OFFLINE = 0x00000020;
constexpr DWORD JOB_STATUS_PAPEROUT = 0x00000040;
constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x00000200;
constexpr DWORD JOB_STATUS_USER_INTERVENTION = 0x00000400;
constexpr DWORD JOB_STATUS_RESTART = 0x00000800;
constexpr DWORD JOB_STATUS_COMPLETE = 0x00001000;

// SetJobW commands.
constexpr DWORD JOB_CONTROL_PAUSE = 1;
// Sequential command values, not bits: SetJobW's Command carries one at a time.
constexpr DWORD JOB_CONTROL_RESUME = 2;
constexpr DWORD JOB_CONTROL_CANCEL = 3;
constexpr DWORD JOB_CONTROL_RESTART = 4;
constexpr DWORD JOB_CONTROL_DELETE = 5;
constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;
constexpr DWORD JOB_CONTROL_LAST_PAGE_EJECTED = 7;

// DocumentPropertiesW modes.
constexpr DWORD DM_UPDATE = 1;
// DocumentPropertiesW as implemented tests only DM_COPY, DM_PROMPT and DM_MODIFY; an fMode of 0
// asks for the device mode's size instead.
constexpr DWORD DM_COPY = 2;
constexpr DWORD DM_PROMPT = 4;
constexpr DWORD DM_MODIFY = 8;
// Each alias is the same bit as its pair above, so either name can be passed.
constexpr DWORD DM_OUT_BUFFER = DM_COPY;
constexpr DWORD DM_IN_PROMPT = DM_PROMPT;
constexpr DWORD DM_IN_BUFFER = DM_MODIFY;
// DocumentPropertiesW returns IDOK on success and passes a dialog's IDCANCEL through unchanged.
constexpr LONG IDOK = 1;
constexpr LONG IDCANCEL = 2;

// The entry a driver's user interface module (the config file its driver names)
// exports for DocumentPropertiesW with DM_IN_PROMPT: shows the queue's printing
// preferences modally, keeps what the user accepts; IDOK, IDCANCEL or -1 (last error set).
using PFN_DRV_DOCUMENT_PROPERTIES_DIALOG = LONG (*)(HWND parent, LPCWSTR printer_name);
// Looked up with GetProcAddress in the module named by DRIVER_INFO_2W::pConfigFile.
constexpr char kDrvDocumentPropertiesDialog[] = "DrvDocumentPropertiesDialog";

// DEVMODEW::dmFields bits the system uses.
constexpr DWORD DM_ORIENTATION = 0x00000001;
// A set bit says the matching DEVMODEW field holds a value; merge_devmode copies only a subset of
// these fields.
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;
constexpr DWORD DM_ICMMETHOD = 0x00800000;
constexpr WORD DM_SPECVERSION = 0x0401;
// Values for the short fields dmOrientation, dmColor and dmDuplex.
constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;
constexpr short DMCOLOR_MONOCHROME = 1;
constexpr short DMCOLOR_COLOR = 2;
constexpr short DMDUP_SIMPLEX = 1;
constexpr short DMDUP_VERTICAL = 2;
constexpr short DMDUP_HORIZONTAL = 3;

// Element counts in WCHARs, so dmDeviceName and dmFormName take twice as many bytes.
constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;

struct POINTL {
  LONG x;
  LONG y;
};

// The public part of a device mode: 220 bytes, followed by dmDriverExtra private bytes.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  // The public size; dmDriverExtra private bytes follow at this offset, so a whole device mode is
  // dmSize + dmDriverExtra bytes. DocumentPropertiesW copies the private part from offset dmSize.
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  // Printer fields share storage with display fields; the macros below give the print members
  // their plain names.
  union {
    struct {
      short dmOrientation;
      short dmPaperSize;
      short dmPaperLength;
      short dmPaperWidth;
      short dmScale;
      short dmCopies;
      short dmDefaultSource;
      short dmPrintQuality;
    } print;
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    } display;
  } u;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  } u2;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
// Device modes cross the RPC socket and driver modules as raw bytes, so any change of field, type
// or order breaks this size and the layout they share.
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW is 220 bytes");
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;

// The print fields of the union under their Windows names.
#define dmOrientation u.print.dmOrientation
// Object-like macros: every later token with one of these names, in any scope, is rewritten to the
// union member.
#define dmPaperSize u.print.dmPaperSize
#define dmPaperLength u.print.dmPaperLength
#define dmPaperWidth u.print.dmPaperWidth
#define dmScale u.print.dmScale
#define dmCopies u.print.dmCopies
#define dmDefaultSource u.print.dmDefaultSource
#define dmPrintQuality u.print.dmPrintQuality

// OpenPrinterW reads all three; a zero DesiredAccess means PRINTER_ACCESS_USE.
struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
};
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;
using PPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;

// GetPrinterW level 1 fills Flags and all three strings.
struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
};

// fill_printer_2 leaves pServerName and pSecurityDescriptor null, and StartTime, UntilTime and
// AveragePPM zero.
struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
using PPRINTER_INFO_2W = PRINTER_INFO_2W*;
using LPPRINTER_INFO_2W = PRINTER_INFO_2W*;

// pServerName stays null from the zeroing of the reserved structure.
struct PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
};

// No strings, so Packer::size reports exactly this structure's size.
struct PRINTER_INFO_6 {
  DWORD dwStatus;
};

// Port structures for EnumPortsW and SetPortW; the level chooses which one a buffer holds.
struct PORT_INFO_1W {
  LPWSTR pName;
};

struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
};

// Bits of PORT_INFO_2W::fPortType, combinable when a port both reads and writes.
constexpr DWORD PORT_TYPE_WRITE = 0x1;
constexpr DWORD PORT_TYPE_READ = 0x2;

// The status structure SetPortW's level argument selects.
struct PORT_INFO_3W {
  DWORD dwStatus;
  LPWSTR pszStatus;
  DWORD dwSeverity;
};

// Filled by GetPrinterDriverW level 2; pConfigFile names the module that DocumentPropertiesW loads
// for DM_IN_PROMPT.
struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};

// StartDocPrinterW's document description.
struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

// Submitted uses the UTC fields that system_time produces from milliseconds since the epoch.
struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};

// Carries a device mode as well as strings, so a packed JOB_INFO_2W holds both at the buffer's
// back.
struct JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
};

// Change notifications.
constexpr DWORD PRINTER_CHANGE_ADD_JOB = 0x00000100;
// PRINTER_CHANGE_JOB covers these four job bits: 0x100 | 0x200 | 0x400 | 0x800 = 0xF00, inside
// 0xFF00.
constexpr DWORD PRINTER_CHANGE_SET_JOB = 0x00000200;
constexpr DWORD PRINTER_CHANGE_DELETE_JOB = 0x00000400;
constexpr DWORD PRINTER_CHANGE_WRITE_JOB = 0x00000800;
constexpr DWORD PRINTER_CHANGE_JOB = 0x0000FF00;

// Values for the Type field of the notify options and data structures.
constexpr WORD PRINTER_NOTIFY_TYPE = 0x00;
constexpr WORD JOB_NOTIFY_TYPE = 0x01;

// Field numbers within JOB_NOTIFY_TYPE, as carried in PRINTER_NOTIFY_INFO_DATA::Field.
constexpr WORD JOB_NOTIFY_FIELD_PRINTER_NAME = 0x00;
constexpr WORD JOB_NOTIFY_FIELD_USER_NAME = 0x03;
constexpr WORD JOB_NOTIFY_FIELD_STATUS = 0x0A;
constexpr WORD JOB_NOTIFY_FIELD_STATUS_STRING = 0x0B;
constexpr WORD JOB_NOTIFY_FIELD_DOCUMENT = 0x0D;
constexpr WORD JOB_NOTIFY_FIELD_SUBMITTED = 0x10;
constexpr WORD JOB_NOTIFY_FIELD_TOTAL_PAGES = 0x14;
constexpr WORD JOB_NOTIFY_FIELD_PAGES_PRINTED = 0x15;

// Both are 0x01 but belong to different Flags fields: options on request, info on reply.
constexpr DWORD PRINTER_NOTIFY_OPTIONS_REFRESH = 0x01;
constexpr DWORD PRINTER_NOTIFY_INFO_DISCARDED = 0x01;

// pFields points at Count field numbers for one Type.
struct PRINTER_NOTIFY_OPTIONS_TYPE {
  WORD Type;
  WORD Reserved0;
  DWORD Reserved1;
  DWORD Reserved2;
  DWORD Count;
  WORD* pFields;
};
using PPRINTER_NOTIFY_OPTIONS_TYPE = PRINTER_NOTIFY_OPTIONS_TYPE*;

// pTypes points at Count option entries.
struct PRINTER_NOTIFY_OPTIONS {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  PPRINTER_NOTIFY_OPTIONS_TYPE pTypes;
};
using PPRINTER_NOTIFY_OPTIONS = PRINTER_NOTIFY_OPTIONS*;

// Numeric values use adwData; strings and other buffers use Data with its byte count.
struct PRINTER_NOTIFY_INFO_DATA {
  WORD Type;
  WORD Field;
  DWORD Reserved;
  DWORD Id;
  union {
    DWORD adwData[2];
    struct {
      DWORD cbBuf;
      LPVOID pBuf;
    } Data;
  } NotifyData;
};
using PPRINTER_NOTIFY_INFO_DATA = PRINTER_NOTIFY_INFO_DATA*;

// Declared with one element; Count entries follow in the same allocation, released with
// FreePrinterNotifyInfo.
struct PRINTER_NOTIFY_INFO {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  PRINTER_NOTIFY_INFO_DATA aData[1];
};
using PPRINTER_NOTIFY_INFO = PRINTER_NOTIFY_INFO*;

// Printer-data values carry the registry's value types (REG_SZ, REG_DWORD,
// REG_BINARY ...), declared in platform/registry/registry.h.

// Queues.
BOOL OpenPrinterW(LPCWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
// An unfinished document on the handle is aborted rather than submitted.
BOOL ClosePrinter(HANDLE hPrinter);
HANDLE AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
BOOL DeletePrinter(HANDLE hPrinter);
// Uses the two-step size protocol: a too small or null buffer fails with ERROR_INSUFFICIENT_BUFFER
// and *pcbNeeded set.
BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned);
// Sizes here are in characters, not bytes.
BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer);
BOOL SetDefaultPrinterW(LPCWSTR pszPrinter);
BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                       DWORD cbBuf, LPDWORD pcbNeeded);
// Returns the device mode's size for an fMode of 0, IDOK on success, a dialog's answer, or -1 with
// the last error set.
LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                         PDEVMODEW pDevModeInput, DWORD fMode);

// Printer data: the queue's typed values, and the monitor's status values.
DWORD GetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded);
DWORD SetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData);

// Ports.
BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                LPDWORD pcReturned);
BOOL SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo);

// Documents and jobs.
DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL StartPagePrinter(HANDLE hPrinter);
BOOL EndPagePrinter(HANDLE hPrinter);
// Under ORVENA_WRITE_FAULT_AFTER, may fail with ERROR_WRITE_FAULT once a job would pass the set
// byte count.
BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL EndDocPrinter(HANDLE hPrinter);
BOOL AbortPrinter(HANDLE hPrinter);
BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned);

// Change notifications. The change handle is a kernel event (WaitForSingleObject,
// WaitForMultipleObjects): signalled while changes wait to be fetched.
HANDLE FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                          LPVOID pPrinterNotifyOptions);
// Fetches the waiting changes; info it returns is released with FreePrinterNotifyInfo.
BOOL FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                       LPVOID* ppPrinterNotifyInfo);
BOOL FindClosePrinterChangeNotification(HANDLE hChange);
BOOL FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO pPrinterNotifyInfo);
