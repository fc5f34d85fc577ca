// orvena-ippd: every card queue of orvena-spoold as an IPP Everywhere printer, on
// PAPPL's standard main loop and sub-commands (server, printers, submit, status ...).
#include "ipp/ippd-private.h"

int main(int argc, char* argv[]) {
  static pappl_pr_driver_t drivers[] = {{orvena::ipp::kDriverName, "Orvena card printer", nullptr, nullptr}};
  const int status =
      papplMainloop(argc, argv, "1.0.0", "Orvena card printers", 1, drivers, nullptr, orvena::ipp::card_driver_setup,
                    nullptr, nullptr, orvena::ipp::create_card_system, nullptr, nullptr);
  orvena::ipp::stop_queue_watch();
  return status;
}
