// live_block_holder: one engine that serves a block file over the piece
// exchange, as a peer or data server holding a live block does.
//
//   live_block_holder --local IP --port 8091 --server IP --server-port 8002
//                     --block FILE [--vport N]
//
// Starts the engine (the server answers its address query), lays the file
// out as a complete piece-exchange buffer named by the file's MD5 on
// transport port N (default 7000), prints "READY <md5>" and serves until
// stdin closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "CQaxMd5.h"
#include "CUMTP.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QiroEngineProc.h"
#include "UAsyncSocket.h"

using namespace QaxNet;

int main(int argc, char** argv)
{
    std::string file;
    int vport = 7000;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--block")
            file = v;
        else if (k == "--vport")
            vport = atoi(v.c_str());
    }
    std::ifstream f(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.empty() || data.size() > UMTP_MAX_BUF_LEN) {
        qirotest::SayLine("ERROR block file");
        return 2;
    }
    unsigned char md5[16];
    CQaxMd5 m;
    m.Init();
    m.Append(reinterpret_cast<const unsigned char*>(data.data()), (int)data.size());
    m.Finish(md5);
    if (!qirotest::StartEngineFromArgs(argc, argv) || !QSA::QSAGetPeer())
        return 2;
    {
        CUAsyncSocket sock;
        if (!sock.Create((unsigned short)vport, QSA_UMTP, 0xFF)) {
            qirotest::SayLine("ERROR create");
            QSA::QSACleanup();
            return 3;
        }
        sock.BindMD5(reinterpret_cast<char*>(md5), 1);
        CUMTP* e = dynamic_cast<CUMTP*>(static_cast<CQSATransport*>(QSAGetSocket(sock.GetSocketId(), QSA_UMTP)));
        BufBlock& b = e->GetBufBlock();
        b.SetBuf(nullptr, (int)data.size());
        for (int i = 0; i < b.GetBufMapSize(); i++) {
            int adv;
            b.SetPice(i, reinterpret_cast<const unsigned char*>(data.data()) + (size_t)i * UMTP_PICE_SIZE,
                      b.GetPiceLen(i), &adv, 0, 0);
        }
        e->IsOK();
        char hex[33];
        for (int i = 0; i < 16; i++)
            snprintf(hex + 2 * i, 3, "%02x", md5[i]);
        qirotest::SayLine(std::string("READY ") + hex);
        char c;
        while (read(0, &c, 1) > 0) {
        }
    }
    QSA::QSACleanup();
    return 0;
}
