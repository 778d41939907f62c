/*
 * Puts a block held in memory on a virtual port for peers to fetch. Start opens the socket, binds
 * it to the block's MD5, then reaches the transport object behind it and fills its buffer piece by
 * piece. SimMd5 hashes bytes in memory.
 */
#include "SimBlockServe.h"

#include <cstring>

#include "CQaxMd5.h"
#include "CUMTP.h"
#include "QSASocketTable.h"

namespace simlive {

void SimMd5(const std::string& bytes, unsigned char out[16])
{
    CQaxMd5 m;
    m.Init();
    m.Append(reinterpret_cast<const unsigned char*>(bytes.data()), (int)bytes.size());
    m.Finish(out);
}

int CSimBlockServe::Start(const std::string& bytes, const unsigned char md5[16], int vport, unsigned bindValue,
                          int maxSendBps)
{
    if (bytes.empty() || bytes.size() > (size_t)QaxNet::UMTP_MAX_BUF_LEN)
        return -1;
    if (!m_Sock.Create((unsigned short)vport, QaxNet::QSA_UMTP, 0xFF))
        return -2;
    unsigned char key[16];
    // BindMD5 takes a non-const pointer, so it gets a copy.
    memcpy(key, md5, 16);
    m_Sock.BindMD5(reinterpret_cast<char*>(key), bindValue);
    QaxNet::CQSAPin pin = QaxNet::QSAPinSocket(m_Sock.GetSocketId(), QaxNet::QSA_UMTP);
    // The cast gives null when nothing is pinned or the object is not a CUMTP.
    QaxNet::CUMTP* u = dynamic_cast<QaxNet::CUMTP*>(pin.get());
    if (!u)
        return -2;
    // The whole block is in: every piece complete from the start.
    QaxNet::BufBlock& b = u->GetBufBlock();
    b.SetBuf(nullptr, (int)bytes.size());
    for (int i = 0; i < b.GetBufMapSize(); i++) {
        int adv;
        b.SetPice(i, reinterpret_cast<const unsigned char*>(bytes.data()) + (size_t)i * QaxNet::UMTP_PICE_SIZE,
                  b.GetPiceLen(i), &adv, 0, 0);
    }
    u->IsOK();
    if (maxSendBps > 0)
        m_Sock.SetMaxSendSpeed(maxSendBps);
    // Set last, so VPort() stays 0 when a first Start fails.
    m_nVPort = vport;
    return 0;
}

} // namespace simlive
