// Trace files: a trace kept on disk (tracecat --scrambled-file writes them, the viewer
// reads them) is the channel's text with every byte combined by exclusive-or with one
// constant, 0xA5, so that a file passed around is not read as plain text by accident.
// A file holds at most one ring's worth of text; a reader cuts a longer one there.
#pragma once

#include "trace/ring.h"

#include <cstddef>

constexpr unsigned char kTraceFileScramble = 0xA5;
constexpr std::size_t kTraceFileLimit = kTraceRingSize;

// Scrambles or unscrambles (the operation is its own inverse) n bytes in place.
inline void trace_file_scramble(char* data, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ kTraceFileScramble);
  }
}
