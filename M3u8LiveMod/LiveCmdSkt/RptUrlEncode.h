#pragma once
// Query-value encoding of the viewing-quality report: ASCII letters and
// digits and '*', '-', '.', '_' stay as they are; every other byte becomes
// '%' and two upper-case hex digits. Nothing that reaches the request line
// can then end it (CR, LF, space) or start another key ('&', '=').

// Encodes len bytes of src into dst (size bytes, always NUL-terminated when
// size > 0). The result is cut so that it fits with its terminator; an
// escape is never split. Returns the length written.
int URLEncode(const char* src, int len, char* dst, int size);

// The same for a NUL-terminated text, first cut to at most maxIn bytes
// (maxIn < 0: no cut).
int URLEncodeText(const char* src, int maxIn, char* dst, int size);

// The '~'-separated lists (keys wch and ed). Every piece is cut to 32 bytes
// and encoded; whole pieces only are written, so a list that would overflow
// dst ends with the last piece that fits.
//   wch: pieces are separated by '~'; a last piece of fewer than 3 bytes is
//        dropped.
//   ed:  only pieces followed by a '~' are taken, each with its '~';
//        scanning stops when fewer than 3 bytes remain from that '~' on.
// Both return the length written.
int EncodeWchList(const char* src, int len, char* dst, int size);
int EncodeEdList(const char* src, int len, char* dst, int size);
