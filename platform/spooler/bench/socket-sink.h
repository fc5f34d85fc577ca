// The printer stand-in of the benchmark: a TCP listener that takes one job per
// connection, notes the monotonic time of the connection's first byte, reads the
// job's tag, checks every byte against the payload pattern and counts them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvena::spooler::bench {

using Clock = std::chrono::steady_clock;

// One connection, from its first byte to the peer's end of the data.
struct Arrival {
  std::optional<std::uint32_t> job;  // the tag it began with; nothing if it had none
  std::uint64_t bytes = 0;
  bool pattern_ok = true;            // every byte after the tag was the filler's
  Clock::time_point first_byte{};    // epoch when no byte came
  Clock::time_point ended{};
};

class SocketSink {
 public:
  // Listens on `address`:`port` (0: a free port); throws std::runtime_error when it cannot.
  SocketSink(const std::string& address, std::uint16_t port);
  ~SocketSink();
  SocketSink(const SocketSink&) = delete;
  SocketSink& operator=(const SocketSink&) = delete;

  std::uint16_t port() const { return port_; }
  // Forgets the connections that ended so far.
  void clear();
  // Waits until `count` connections have ended; false when `timeout` passed first.
  bool wait_for_arrivals(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<Arrival> arrivals() const;

 private:
  void serve();

  int listener_ = -1;
  int wake_ = -1;  // eventfd that tells serve() to end
  std::uint16_t port_ = 0;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Arrival> ended_;
  std::thread thread_;
};

}  // namespace orvena::spooler::bench
