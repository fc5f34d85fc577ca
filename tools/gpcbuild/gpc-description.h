// The readable description of a device data file: "key = value" lines, '#' comments,
// a trailing '\' continues a line. Turned into the binary record (fixed part and
// variable data) that the driver reads.
#pragma once

#include <string>
#include <vector>

namespace orvena::gpcbuild {

// The file's bytes from the description; false with a message naming the line.
bool build_gpc(const std::string& description, std::vector<unsigned char>& out, std::string& error);

// Loads the bytes through the driver's own reader and validation; false with the
// reason when it refuses them or changes anything in them.
bool check_gpc(const std::vector<unsigned char>& bytes, std::string& error);

}  // namespace orvena::gpcbuild
