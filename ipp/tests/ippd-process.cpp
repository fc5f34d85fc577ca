// Starting orvena-ippd for a test and asking one of its printers for its state.
#include "ipp/tests/ippd-process.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/tests/test-process.h"

namespace orvena::ipp::testing {

// Binding port 0 on the loopback lets the kernel pick a free port; getsockname reads it back. The
// socket is closed before returning, so the port is only known free at that moment.
int free_loopback_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  // A failed socket gives 0, as a failed bind or getsockname does.
  if (s < 0) return 0;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof where;
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&where), size) == 0 &&
                  getsockname(s, reinterpret_cast<sockaddr*>(&where), &size) == 0;
  close(s);
  return ok ? ntohs(where.sin_port) : 0;
}

// Each setting goes as its own -o pair; the spool folder, state file and log all sit under folder.
pid_t start_ippd(int port, const std::string& folder) {
  return orvena::testing::spawn_program({IPPD_PROGRAM, "server", "-o", "server-port=" + std::to_string(port), "-o",
                                         "spool-directory=" + folder + "/ippd", "-o",
                                         "state-file=" + folder + "/ippd.state", "-o",
                                         "log-file=" + folder + "/ippd.log", "-o", "log-level=debug"});
}

std::string printer_reasons(int port, const std::string& resource) {
  // Plain HTTP to the loopback with a 5000 ms timeout; no connection gives "".
  http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (http == nullptr) return "";
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(port) + resource;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  // cupsDoRequest consumes the request, so only the response is deleted.
  ipp_t* response = cupsDoRequest(http, request, resource.c_str());
  // text starts empty, so a status other than OK, or no such attribute, returns "".
  char text[1024] = "";
  if (ippGetStatusCode(response) == IPP_STATUS_OK)
    ippAttributeString(ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD), text, sizeof text);
  ippDelete(response);
  httpClose(http);
  return text;
}

}  // namespace orvena::ipp::testing
