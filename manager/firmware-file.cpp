// The firmware file checked and framed: refused before anything is sent when it cannot
// be read, does not begin with "DCODE ", is shorter than its header or too large for
// the block's length field.
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstring>
#include <span>

#include "cardlang/command-encode.h"
#include "manager/firmware-update.h"
#include "trace/trace.h"

namespace {

constexpr char kMagic[] = "DCODE ";
constexpr qint64 kMagicSize = sizeof kMagic - 1;
constexpr qint64 kLargestImage = 0xFFFFFFFFll;

FirmwareFile refused(FirmwareRefusal refusal, qint64 size, const QString& reason = {}) {
  FirmwareFile file;
  file.refusal = refusal;
  file.size = size;
  file.reason = reason;
  return file;
}

}  // namespace

FirmwareFile load_firmware_file(const QString& path) {
  QFile file(path);
  const bool folder = QFileInfo(path).isDir();
  if (folder || !file.open(QIODevice::ReadOnly)) {
    const QString reason = folder ? QStringLiteral("it is a folder") : file.errorString();
    dbg_print("<FF0000>cannot read %s: %s\n", path.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
    return refused(FirmwareRefusal::unreadable, 0, reason);
  }
  const qint64 size = file.size();
  dbg_print("selected for firmware update: %s (size %d)\n", path.toLocal8Bit().constData(), static_cast<int>(size));
  char magic[kMagicSize] = {};
  const qint64 got = file.read(magic, kMagicSize);
  if (got < 0) return refused(FirmwareRefusal::unreadable, size, file.errorString());
  if (got < kMagicSize || std::memcmp(magic, kMagic, kMagicSize) != 0) {
    dbg_print("<FF0000>bad file: no \"DCODE \" at its start\n");
    return refused(FirmwareRefusal::not_firmware, size);
  }
  if (size < kFirmwareFileHeaderSize) {
    dbg_print("<FF0000>bad file: %d bytes, shorter than the firmware header\n", static_cast<int>(size));
    return refused(FirmwareRefusal::too_short, size);
  }
  const qint64 image_size = size - kFirmwareFileHeaderSize;
  if (image_size > kLargestImage) {
    dbg_print("<FF0000>bad file: an image of %lld bytes does not fit the block\n", static_cast<long long>(image_size));
    return refused(FirmwareRefusal::too_large, size);
  }

  FirmwareFile firmware;
  firmware.size = size;
  // The block is the file less 3 bytes: its 16-byte header becomes ESC, "DCODE " and
  // the length (11 bytes), and the 2-byte trailer follows the image.
  firmware.block.resize(static_cast<std::size_t>(size - 3));
  std::span<char, orvena::cardlang::kFirmwareHeaderSize> header(reinterpret_cast<char*>(firmware.block.data()),
                                                                orvena::cardlang::kFirmwareHeaderSize);
  orvena::cardlang::format_firmware_header(header, static_cast<std::uint32_t>(image_size));
  BYTE* image = firmware.block.data() + orvena::cardlang::kFirmwareHeaderSize;
  if (!file.seek(kFirmwareFileHeaderSize) || file.read(reinterpret_cast<char*>(image), image_size) != image_size) {
    dbg_print("<FF0000>cannot read the image of %s: %s\n", path.toLocal8Bit().constData(),
              file.errorString().toLocal8Bit().constData());
    return refused(FirmwareRefusal::unreadable, size, file.errorString());
  }
  firmware.block[firmware.block.size() - 2] = 0xFF;
  firmware.block[firmware.block.size() - 1] = 0x0D;
  return firmware;
}
