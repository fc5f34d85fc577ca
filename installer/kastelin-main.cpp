// kastelin: the card printer installer wizard. It needs administrator rights (root or
// the spooler's own user); started by another user it asks for them through polkit.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QMessageBox>

#include "installer/pages.h"
#include "platform/base/runtime-root.h"
#include "trace/trace.h"

extern char** environ;

namespace {

constexpr const char* kHelp =
    "Usage: kastelin\n"
    "The wizard that installs an Orvena card printer: plugged in by USB (the queue on a USBnnn port) or found on\n"
    "the LAN (a kpx port and its queue). It takes no options and needs administrator rights: started by a user it\n"
    "asks for them through polkit (pkexec). The LAN search runs only inside a private network namespace.\n"
    "ORVENA_USB_WAIT_MS, when set to a number from 1 to 120000, shortens the wait for a USB printer to be\n"
    "switched on (two minutes otherwise); tests and demonstrations use it.\n";

// Root, or the owner of the spooler's runtime root, administers the spooler.
bool has_rights() {
  if (geteuid() == 0) return true;
  struct stat root {};
  return stat(orvena::runtime_root().c_str(), &root) == 0 && root.st_uid == geteuid();
}

// Runs this program again through pkexec and gives its exit status, or -1 when the
// rights were not granted (pkexec missing, dismissed or refused: 126 and 127).
int run_with_rights() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  char* args[] = {const_cast<char*>("pkexec"), self, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "pkexec", nullptr, nullptr, args, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 126 || code == 127 ? -1 : code;
}

// The wait for a switched-on USB printer: two minutes, or less when the environment asks.
DWORD usb_wait_ms() {
  const char* text = std::getenv("ORVENA_USB_WAIT_MS");
  if (!text || !*text) return kastelin::kUsbWaitMs;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(text, &end, 10);
  if (*end != '\0' || ms == 0 || ms > kastelin::kUsbWaitMs) {
    const int longest = static_cast<int>(kastelin::kUsbWaitMs);
    dbg_print("<FF0000>ORVENA_USB_WAIT_MS \"%s\" is not a number from 1 to %d: the wait stays %d ms\n", text, longest,
              longest);
    return kastelin::kUsbWaitMs;
  }
  return static_cast<DWORD>(ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!has_rights()) {
    if (int status = run_with_rights(); status >= 0) return status;
    QApplication app(argc, argv);
    const char* text =
        "Kastelin installs printers into the print spooler and needs administrator rights for it.\n"
        "The rights could not be obtained (pkexec is missing, or the request was refused).\n"
        "Start it again as root, for example with: pkexec kastelin";
    std::fprintf(stderr, "kastelin: %s\n", text);
    QMessageBox::critical(nullptr, "Kastelin", text);
    return 1;
  }
  QApplication app(argc, argv);
  dbg_init("Orvena Installer", 1);
  kastelin::CKastelinBaseDlg wizard(usb_wait_ms());
  wizard.exec();
  dbg_end();
  return 0;
}
