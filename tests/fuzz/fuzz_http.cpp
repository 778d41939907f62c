// The local server's request parser, fed a request in the pieces its
// connection reads it in. Whatever the bytes, the answer is one of read on,
// complete or bad and stays once given; a complete request has its target,
// a body no longer than allowed and NUL-terminated at its declared length,
// and every value it hands out is a text inside its own buffer.
#include <cstring>
#include <new>
#include <string>

#include "CQaxHttpParser.h"
#include "FuzzInput.h"

namespace {

void CheckRequest(CQaxHttpParser& p)
{
    char* uri = p.getUri();
    QIRO_FUZZ_CHECK(uri != nullptr);
    (void)strlen(uri); // ends inside the buffer (the sanitizer would say otherwise)
    QIRO_FUZZ_CHECK(p.getContentLength() <= (uint32_t)CQaxHttpParser::MAX_BODY_BYTES);
    char* body = p.getBody();
    QIRO_FUZZ_CHECK((body != nullptr) == (p.getContentLength() > 0));
    if (body)
        QIRO_FUZZ_CHECK(body[p.getContentLength()] == 0);
    for (const char* name : {"host", "range", "tesk-mod", "content-length", "web-play"})
        if (const char* v = p.getValue(name))
            (void)strlen(v);
}

} // namespace

int QiroFuzzHttp(const uint8_t* data, size_t size)
{
    CQaxHttpParser p;
    int last = CQaxHttpParser::RESULT_MORE;
    CFuzzInput in(data, size);
    stFuzzRecord r;
    while (in.Next(r)) {
        // A tick starts the next connection's request.
        if (r.flags & FUZZ_TICK) {
            p.~CQaxHttpParser();
            new (&p) CQaxHttpParser();
            last = CQaxHttpParser::RESULT_MORE;
        }
        int a = p.addBytes(reinterpret_cast<const char*>(r.d.data()), (int)r.d.size());
        QIRO_FUZZ_CHECK(a == CQaxHttpParser::RESULT_MORE || a == CQaxHttpParser::RESULT_COMPLETE ||
                        a == CQaxHttpParser::RESULT_BAD);
        if (last != CQaxHttpParser::RESULT_MORE)
            QIRO_FUZZ_CHECK(a == last);
        last = a;
        if (a == CQaxHttpParser::RESULT_COMPLETE)
            CheckRequest(p);
        else
            QIRO_FUZZ_CHECK(p.getUri() == nullptr);
    }
    return 0;
}

std::vector<FuzzBytes> QiroFuzzHttpSeeds()
{
    auto bytes = [](const std::string& s) { return FuzzBytes(s.begin(), s.end()); };
    std::vector<FuzzBytes> seeds;
    std::string get = "GET /plug_in/M3u8Mod/LiveStream.m3u8?ClientID=12&ChannelID=news HTTP/1.1\r\n"
                      "Host: 127.0.0.1:8090\r\nRange: bytes=100-\r\n\r\n";
    seeds.push_back(FuzzRecord(FUZZ_TICK, bytes(get)));
    seeds.push_back(FuzzRecord(FUZZ_TICK, bytes(get.substr(0, 40))));
    seeds.push_back(FuzzRecord(0, bytes(get.substr(40))));
    std::string body = "GetBufferState:ClientID=12&ChannelID=news";
    std::string post = "POST / HTTP/1.1\r\ntesk-mod: mod_op_code=P&param_type=txt&mod_name=M3u8Mod.mod&\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    seeds.push_back(FuzzRecord(FUZZ_TICK, bytes(post)));
    seeds.push_back(FuzzRecord(FUZZ_TICK, bytes("GET / HTTP/1.0\r\n\r\n")));
    return seeds;
}
