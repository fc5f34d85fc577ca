// Starting and driving trace-writer helper processes.
#include "trace/tests/writer-process.h"

#include <stdexcept>

// The child starts in the initializer list, so the first line is read from a running process;
// read_line waits up to its default 60000 ms for it.
WriterProcess::WriterProcess(const std::string& module_name, int mode, const std::string& style)
    : child_({TRACE_WRITER_PATH, module_name, std::to_string(mode), style}) {
  const std::string first = read_line();
  // rfind at position 0 matches only a leading "init ", so any other first line throws with the
  // text received.
  if (first.rfind("init ", 0) != 0) {
    throw std::runtime_error("writer \"" + module_name + "\" did not report dbg_init, said \"" + first + "\"");
  }
  // The channel follows the five-character prefix: "init 3" gives 3, "init -1" gives -1.
  channel_ = std::stoi(first.substr(5));
}

std::string WriterProcess::command(const std::string& line, int timeout_ms) {
  send(line);
  return read_line(timeout_ms);
}
