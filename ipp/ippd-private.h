// What the parts of orvena-ippd share: the driver name, the device URIs of the card
// queues, PAPPL's driver and system callbacks, the watcher of the queues' state.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace orvena::ipp {

inline constexpr const char* kDriverName = "orvena_card";
inline constexpr const char* kDeviceScheme = "orvena";
// The driver's own format: only the hook for our picture filters. Nothing is printed in
// it; a document sent in it is refused.
inline constexpr const char* kCardFormat = "application/vnd.orvena-card";

// "orvena:" and the queue name, percent-encoded; the queue name back from one.
std::string queue_device_uri(const std::string& queue);
bool queue_from_device_uri(const char* uri, std::string& queue);

// Registers the "orvena" device scheme (a card queue is the printer's device).
void add_queue_device_scheme();

// PAPPL's driver callback: the card printer's capabilities and our job callbacks.
bool card_driver_setup(pappl_system_t* system, const char* driver_name, const char* device_uri, const char* device_id,
                       pappl_pr_driver_data_t* data, ipp_t** attrs, void* context);

// Our filters for PNG and JPEG documents (see picture-filter.cpp), found before PAPPL's own.
void add_picture_filters(pappl_system_t* system);

// PAPPL's system callback for the server: listeners, web pages, drivers, the printers
// of the spooler's queues and the timer that keeps them up to date.
pappl_system_t* create_card_system(int num_options, cups_option_t* options, void* context);

// Stops the thread that reads the queues' state (after the main loop has returned).
void stop_queue_watch();

}  // namespace orvena::ipp
