// How the winspool client finds the daemon's own service when it runs inside
// orvena-spoold (in a monitor the daemon hosts): the daemon exports one C function,
// looked up by name, so that every copy of the client in the process finds it.
#pragma once

#include <memory>

namespace grpc {
class Channel;
}

// The symbol's name and type. It returns the channel to the daemon's service once the
// service runs (the same one for the rest of the process), else null.
#define ORVENA_SPOOLD_CHANNEL_SYMBOL "orvena_spoold_in_process_channel"
using OrvenaSpooldChannelFn = const std::shared_ptr<grpc::Channel>* (*)();
