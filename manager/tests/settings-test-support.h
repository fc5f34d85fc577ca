// What the Settings page's tests share: firmware files (and the message-box answerer of
// every page test).
#pragma once

#include <fstream>
#include <string>

#include "manager/tests/message-boxes.h"

// A firmware file: "DCODE ", 10 unused bytes, the image naming its version, padding.
inline std::string firmware_file(const std::string& folder, const std::string& version, std::size_t image_size = 4096) {
  std::string image = version + std::string(1, '\0');
  image.resize(image_size, '\x5A');
  const std::string path = folder + "/fw-" + version + "-" + std::to_string(image_size) + ".bin";
  std::ofstream(path, std::ios::binary) << "DCODE " << std::string(10, '\x01') << image;
  return path;
}
