#pragma once
// One fuzz target per datagram handler of the engine (and one for the
// local server's request parser, whose "datagrams" are the pieces a
// connection reads, and one each for the application's picture decoder and
// playlist reader, whose files are made of the records' bytes). Each takes a byte
// string, cuts it into datagrams (FuzzInput.h), aims them at a freshly made
// socket or handler through its link (no sockets, no peer threads) and
// checks that nothing the datagrams may not change has changed. A broken
// rule aborts, as a sanitizer report does.
//
// The same entries serve libFuzzer (libfuzzer_main.cpp, built with clang)
// and the bounded random loop of the ordinary tests (fuzz_loop_test.cpp).
#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> FuzzBytes;

struct stFuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
    // Valid datagrams, each as one input record, to start mutating from.
    std::vector<FuzzBytes> (*seeds)();
};

int QiroFuzzUmtp(const uint8_t* data, size_t size);
int QiroFuzzUtcp(const uint8_t* data, size_t size);
int QiroFuzzUcmp(const uint8_t* data, size_t size);
int QiroFuzzLive(const uint8_t* data, size_t size);
int QiroFuzzPeer(const uint8_t* data, size_t size);
int QiroFuzzTracker(const uint8_t* data, size_t size);
int QiroFuzzExchange(const uint8_t* data, size_t size);
int QiroFuzzHttp(const uint8_t* data, size_t size);
int QiroFuzzPicture(const uint8_t* data, size_t size);
int QiroFuzzPlaylist(const uint8_t* data, size_t size);

std::vector<FuzzBytes> QiroFuzzUmtpSeeds();
std::vector<FuzzBytes> QiroFuzzUtcpSeeds();
std::vector<FuzzBytes> QiroFuzzUcmpSeeds();
std::vector<FuzzBytes> QiroFuzzLiveSeeds();
std::vector<FuzzBytes> QiroFuzzPeerSeeds();
std::vector<FuzzBytes> QiroFuzzTrackerSeeds();
std::vector<FuzzBytes> QiroFuzzExchangeSeeds();
std::vector<FuzzBytes> QiroFuzzHttpSeeds();
std::vector<FuzzBytes> QiroFuzzPictureSeeds();
std::vector<FuzzBytes> QiroFuzzPlaylistSeeds();

// Every target, in a fixed order.
const std::vector<stFuzzTarget>& QiroFuzzTargets();
