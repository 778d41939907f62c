#pragma once
// The live module's replies to the player: the HLS playlist
// ("LiveStream.m3u8") and its segments ("<number>.ts"), and the error replies
// of playlist requests.
#include <cstdint>
#include <string>

#include "TSDataInf.h"

// Where DoM3U8 gets playlists and segments: the live client, which also
// starts channels and turns tracker errors into codes.
class CQaxLiveDataSrc {
public:
    virtual ~CQaxLiveDataSrc() {}
    // 0 with the playlist in buf and its length in *pLen (in: buf's size);
    // else a code for ProcessErrorCode.
    virtual int LiveGetM3u8Msg(uint32_t clientId, uint32_t channelId, char* buf, int* pLen) = 0;
    // CQaxLiveData::GetTSData without a record copy.
    virtual int LiveGetTSData(uint32_t clientId, uint32_t channelId, uint32_t number, unsigned char* dst,
                              int* pLen) = 0;
    // CQaxLiveData::GetTSData with a record copy only (it holds the
    // segment's block buffer); -1 when the segment is not there.
    virtual int LiveGetTSRecord(uint32_t clientId, uint32_t channelId, uint32_t number, TSDataInf* pRec)
    {
        return -1;
    }
};

// Copies the value after the first occurrence of key in text, up to the next
// '&' or the end, into out (NUL-terminated). 0 done; -1 when an argument is
// missing, the key does not occur or the value needs more than outSize - 1
// characters.
int ParseOneValue(const char* text, char* out, int outSize, const char* key);

// The id a client or channel name in a request stands for: the name's
// GetCRC32.
uint32_t LiveTextId(const char* text);

// The path of a request target: the text before its first '?', '&' or '='
// (values never count).
std::string LiveTargetPath(const char* text);
// A segment request: ".ts" in the target's path, not merely somewhere in a
// value.
bool LiveIsSegmentTarget(const char* text);

// The error reply of a playlist or stream request. Code 0 builds nothing and
// answers -1 (no error, go on); any other code gets a new 4096-byte buffer
// (*ppOut, freed with delete[]) with its reply text, *pOutLen its length,
// and answers 0.
int ProcessErrorCode(int code, char** ppOut, int* pOutLen);

// Answers a request target that contains "LiveStream.m3u8" or ".ts". The
// output (*ppOut, freed with delete[]) is a complete HTTP reply.
// With pShared, a segment's bytes are not copied: the output is the reply's
// head, and *pShared the segment's record, whose block buffer keeps the
// bytes the body is sent from.
//   -1: no output; the connection is closed without a reply (no ChannelID,
//       a playlist request without ClientID, or neither kind of target).
//    0: a reply in the output.
//    1: a segment that is not there: *pOutLen -1 and no output when the
//       lookup found nothing, or the 404 text when the segment left the
//       ring between lookup and copy.
int DoM3U8(const char* target, int targetLen, CQaxLiveDataSrc& src, char** ppOut, int* pOutLen,
           TSDataInf* pShared = nullptr);
