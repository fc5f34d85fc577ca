// The firmware update's two halves: the file checked and turned into the firmware
// block before anything goes to the printer, and the transfer that runs on a worker
// thread while the Settings page keeps the window alive.
#pragma once

#include <QString>

#include <chrono>
#include <string>
#include <vector>

#include "platform/base/win32-types.h"

// A firmware file: "DCODE ", 10 unused bytes, then the image.
constexpr qint64 kFirmwareFileHeaderSize = 16;

enum class FirmwareRefusal {
  none,
  unreadable,    // missing, a folder, or no right to read it
  not_firmware,  // does not begin with "DCODE "
  too_short,     // shorter than its 16-byte header
  too_large,     // an image the block's 4-byte length cannot announce
};

struct FirmwareFile {
  FirmwareRefusal refusal = FirmwareRefusal::none;
  QString reason;           // what went wrong reading it (unreadable)
  qint64 size = 0;          // of the file, in bytes
  std::vector<BYTE> block;  // ESC "DCODE " N(4, big-endian) image 0xFF 0x0D: size - 3 bytes
};

// Reads and checks the file; the block only when it is not refused.
FirmwareFile load_firmware_file(const QString& path);

enum class TransferResult { done, open_failed, write_failed, short_write };

// Sends the block to the printer of printer_name over its USB device (one write,
// 3 s at most), closes the device and waits restart_wait while the printer restarts
// with the new firmware. Holds the exchange lock while it uses the channel. Runs on a
// worker thread: it shows nothing.
TransferResult transfer_firmware(const std::vector<BYTE>& block, const std::u16string& printer_name,
                                 std::chrono::milliseconds restart_wait);
