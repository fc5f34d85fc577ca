// Runs ImageMagick (or any program) from the tests without a shell, with its standard
// output and error captured, and gives each test its own scratch folder.
#pragma once

#include <string>
#include <vector>

namespace render_test {

struct ToolRun {
  int status = -1;  // exit status, -1 when it could not run
  std::string out;  // standard output
  std::string err;  // standard error
};

ToolRun run_tool(const std::vector<std::string>& argv);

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
