// Ethernet library: station addresses.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

// A station address, first byte first as on the wire; bit 0 of the first
// byte set means multicast.
using ETH_MAC = uint8_t[6];

// Parses "xx:xx:xx:xx:xx:xx" (or with '.' or '-'), optionally followed by
// "/bits": only the first bits (16 to 48) come from the text, the rest is
// derived from the host's identity, so that each host gets its own address
// within the given block.  Broadcast, multicast and all-zero results are
// refused.  The result is left unchanged on every error (SCPE_ARG, with a
// message).
sim_status eth_parse_mac(const char *text, ETH_MAC result);
