// Test helper: drains the trace channel registered under a module name and writes
// its raw text (mark-up included) to standard output. A separate process, because a
// reader in the writer's own process would share, and close, the writer's handles.
#include <cstdio>
#include <cstring>
#include <string>

#include "trace/trace-reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kpx-trace-drain MODULE\n");
    return 2;
  }
  dir_get();
  for (int n = 0; n < kTraceChannels; ++n) {
    if (std::strcmp(dir_name(n), argv[1]) != 0) continue;
    std::string buffer(kTraceDrainBufferSize, '\0');
    DWORD size = kTraceDrainBufferSize;
    if (map_get(n, buffer.data(), &size) >= 0) std::fwrite(buffer.data(), 1, size, stdout);
    map_close(n);
    return 0;
  }
  return 0;
}
