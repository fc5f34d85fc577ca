// Runs ImageMagick (or any program) from the tests without a shell, with its standard
// output and error captured, and gives each test its own scratch folder.
#pragma once

#include "platform/base/tests/test-process.h"

#include <string>
#include <vector>

namespace render_test {

// Runs a program found in PATH (ImageMagick's) to its end.
inline orvena::testing::RunResult run_tool(const std::vector<std::string>& argv) {
  return orvena::testing::run_program(argv, {.search_path = true});
}

// A fresh folder under the system temporary folder, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace render_test
