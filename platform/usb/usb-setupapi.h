// Device interface enumeration in the SetupAPI shape: the present USB printer
// interfaces, their paths (two-call size protocol) and two device properties.
#pragma once

#include "platform/base/win32-types.h"
#include "platform/usb/usb-interface.h"

using HDEVINFO = PVOID;

constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;
constexpr DWORD DIGCF_PROFILE = 0x00000008;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

constexpr DWORD SPINT_ACTIVE = 0x00000001;

constexpr DWORD SPDRP_DRIVER = 0x00000009;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0000000D;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

// cbSize is sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W); the path runs past the struct.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W*;

// A snapshot of the present USB printer interfaces (DIGCF_DEVICEINTERFACE with
// GUID_DEVINTERFACE_USBPRINT); any other class gives an empty set. Free it with
// SetupDiDestroyDeviceInfoList.
HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// ERROR_NO_MORE_ITEMS past the last interface.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interface_class,
                                 DWORD member_index, PSP_DEVICE_INTERFACE_DATA interface_data);

// First call without a buffer: FALSE, ERROR_INSUFFICIENT_BUFFER and the required size.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interface_data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detail_size,
                                      PDWORD required_size, PSP_DEVINFO_DATA device);

// SPDRP_DRIVER and SPDRP_LOCATION_INFORMATION as REG_SZ text (type 1), same size protocol.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property,
                                       PDWORD value_type, PBYTE buffer, DWORD buffer_size, PDWORD required_size);
