// Closing every connection of an ENet host so that each peer gets what was queued for it first (the servers'
// relays when they stop, the clients when they leave). ENet's plain
// disconnect drops the queue, and the side that receives a disconnect drops what it has not handed over
// yet; a disconnect that ENet sends once the peer has acknowledged every reliable packet before it arrives
// after them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

struct _ENetHost;

namespace rs {

/// Asks every open connection of `host` to close, with `data` as its disconnect data, once what is queued
/// for it is delivered (one already closing keeps its own); returns how many were open.
std::size_t StartClosingEnetConnections(_ENetHost* host, std::uint32_t data);

/// Services `host` until every connection is closed or `patience` has run out (packets that arrive meanwhile
/// are dropped, new connections closed), then disconnects what is left at once; returns how many were left.
std::size_t FinishClosingEnetConnections(_ENetHost* host, std::uint32_t data,
                                         std::chrono::milliseconds patience);

/// A client's close: a connection still being set up has nothing of this side's queued and is dropped at
/// once; the rest are closed after their queue as above, within `patience`. Returns how many were dropped
/// when it ran out.
std::size_t CloseEnetConnectionsAfterQueue(_ENetHost* host, std::uint32_t data,
                                           std::chrono::milliseconds patience);

}  // namespace rs
