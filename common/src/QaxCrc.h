#pragma once
// Checksums and the in-place word scrambling shared by the whole engine.

// CRC-16/MCRF4XX (reflected 0x1021, init 0xFFFF, no final XOR).
int GetCRC16(const unsigned char* data, unsigned long len);

// CRC-32C with its four bytes reversed: stored little-endian, the standard
// CRC-32C stands in memory most significant byte first.
unsigned int GetCRC32(const unsigned char* data, unsigned int len);

// XORs each whole 32-bit little-endian word with key; trailing bytes stay.
// Its own inverse.
unsigned char* QaxEncode(unsigned char* buf, int len, unsigned int key);
unsigned char* QaxDecode(unsigned char* buf, int len, unsigned int key);
