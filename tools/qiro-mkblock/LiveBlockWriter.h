#pragma once
// Makes new-layout data blocks of live channels (see LiveBlockFormat.h): a
// 48-byte header, one 108-byte entry per segment, the segments back to back,
// then zero bytes up to the smallest valid block length.
#include <string>
#include <vector>

// 0 with the block in out; -1 with the reason in *pError (more than 5
// segments, an empty segment, a block beyond the largest length, durations
// that do not match the segments). durations: seconds per segment; empty
// means 6 each.
int MakeLiveBlock(const std::vector<std::string>& segments, const std::vector<int>& durations, std::string& out,
                  std::string* pError);

// Bytes as lower-case hexadecimal digits, two per byte.
std::string LiveHex(const unsigned char* p, int n);
// The MD5 of bytes as 32 lower-case hexadecimal digits.
std::string LiveMd5Hex(const std::string& bytes);
