// Scratch folders and whole-file I/O for the tests.
#include "render/tests/image-tools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace render_test {

ScratchDir::ScratchDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/render-test-XXXXXX";
  // mkdtemp fills in the XXXXXX within the string's own buffer; on failure path_ stays empty, and
  // the destructor removes nothing.
  if (mkdtemp(base.data()) != nullptr) path_ = base;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace render_test
