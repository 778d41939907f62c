#pragma once
// Who may talk to the local server. Addresses in network byte order.
#include <cstdint>

// 127.0.0.1 exactly, or one of the device's own interface addresses.
bool QaxIsDevicePeer(uint32_t addr);
// Served at all: the device itself or a private network (10.0.0.0/8,
// 172.16.0.0/12, 192.168.0.0/16).
bool QaxIsAdmittedPeer(uint32_t addr);
