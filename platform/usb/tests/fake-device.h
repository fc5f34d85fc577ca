// Test support: a virtual USB printer in a private $ORVENA_USB_DIR. It listens on
// "usb-VVVV-PPPP-SERIAL.sock", records what it is sent, answers requests it was
// told about, and can be unplugged (socket removed, connections closed) and plugged in.
#pragma once

#include "platform/base/win32-types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A fresh folder set as $ORVENA_USB_DIR for the object's lifetime.
class UsbFolder {
 public:
  UsbFolder();
  ~UsbFolder();
  UsbFolder(const UsbFolder&) = delete;
  UsbFolder& operator=(const UsbFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class FakeDevice {
 public:
  FakeDevice(const UsbFolder& folder, WORD vendor, WORD product, std::string serial);
  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  // The interface path this device shows.
  std::u16string path() const;
  // Writes the IEEE 1284 side file.
  void set_device_id(const std::string& id);
  // Once the bytes received since the last answer contain request, send reply.
  void answer(std::string request, std::string reply);
  // Sends bytes to every open connection now.
  void send(const std::string& bytes);

  // Creates the socket under a scratch name and renames it into place, so it is never
  // visible before it accepts connections.
  void plug();
  // Removes the socket file and closes every connection.
  void unplug();

  std::string received() const;
  // Waits until at least count bytes have arrived in total; false on time-out.
  bool wait_received(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool wait_connections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void run(int listen_fd, int stop_fd);
  std::string socket_file() const;
  std::string stem() const;

  std::string folder_;
  WORD vendor_;
  WORD product_;
  std::string serial_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string received_;
  std::string pending_;  // received since the last answer
  std::vector<std::pair<std::string, std::string>> answers_;
  std::vector<int> connections_;
  std::size_t connection_count_ = 0;  // ever accepted
  int stop_fd_ = -1;
  std::thread thread_;
};
