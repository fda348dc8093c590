// Host network interfaces: what the Ethernet library needs to know about the
// adapter under a packet-capture device.
#pragma once

#include <cstdint>

// The hardware (station) address of the named host interface; false when
// the interface is unknown or has no 6-byte hardware address.
bool host_interface_hw_address(const char *name, uint8_t address[6]);
