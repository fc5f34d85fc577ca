// The kernel objects of channel n: "Global\\_MAP_%02d" (the section) and
// "Global\\_MTX_%02d" (its mutex), opened and created with the channel's rights and
// security descriptor, and storing or closing them in a slot record.
#pragma once

#include "trace/channel-private.h"

HANDLE open_channel_section(int channel);
HANDLE create_channel_section(int channel);
TraceSection* map_channel_section(HANDLE section);
HANDLE open_channel_mutex(int channel);
HANDLE create_channel_mutex(int channel);

// Opens section, view and mutex of an existing channel into closed handles (the caller
// holds their `use` exclusively).
bool open_channel(int channel, ChannelHandles& handles);
void store_channel(ChannelHandles& handles, HANDLE section, TraceSection* view, HANDLE mutex);
// Unmaps and closes them (the caller holds their `use` exclusively).
void close_channel_handles(ChannelHandles& handles);
