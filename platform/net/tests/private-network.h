// Test support: a private network namespace for the test process and everything it
// starts, so that tests can add addresses, bind port 9100 and send ICMP without
// touching any network outside the process.
#pragma once

#include <string>
#include <vector>

namespace orvena::net::testing {

// Moves the calling process (call it before any thread starts) into a fresh network
// namespace with the loopback interface up: as root a plain network namespace,
// otherwise inside a user namespace. Returns "" on success, else why it failed.
std::string enter_private_network();

// The reason the last enter_private_network failed ("" when it succeeded or was
// never called); tests skip with it.
const std::string& private_network_failure();

// Runs the `ip` command with these arguments inside the private network; "" on
// success, else its output and exit status.
std::string run_ip(const std::vector<std::string>& args);

// A gtest environment that enters the private network once before the tests run.
void register_private_network_environment();

}  // namespace orvena::net::testing
