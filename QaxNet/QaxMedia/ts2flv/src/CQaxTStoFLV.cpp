/*
 * Wraps one CMpeg2TSDemux behind a small interface: transport stream data goes in through
 * AddTSData and FLV bytes come out through Read or PeekOutput with SkipOutput. Create has to
 * succeed first; without a demuxer input is refused and reads give 0.
 */
#include "CQaxTStoFLV.h"

#include <new>

CQaxTStoFLV::CQaxTStoFLV() : m_demux(nullptr) {}

CQaxTStoFLV::~CQaxTStoFLV()
{
    Close();
}

int CQaxTStoFLV::Create(const char* name)
{
    // The old demuxer and its unread output go first. If the allocation fails, m_demux is null,
    // the same state as after Close.
    delete m_demux;
    m_demux = new (std::nothrow) CMpeg2TSDemux();
    if (!m_demux)
        return -1;
    if (name)
        m_demux->SetOutputFLVName(name);
    return 0;
}

int CQaxTStoFLV::AddTSData(const unsigned char* data, int length, unsigned flag)
{
    if (!m_demux)
        return -1;
    if (m_demux->IsHeadOK() && flag)
        m_demux->ResetBuf();
    if (m_demux->AddTsData(data, length, m_demux->IsHeadOK() ? 0 : 1) < 0)
        return -1;
    return 0;
}

int CQaxTStoFLV::Read(unsigned char* dst, int length)
{
    return m_demux ? m_demux->Read(dst, length) : 0;
}

int CQaxTStoFLV::PeekOutput(const unsigned char** data)
{
    if (!m_demux) {
        *data = nullptr;
        return 0;
    }
    return m_demux->PeekOutput(data);
}

int CQaxTStoFLV::SkipOutput(int n)
{
    return m_demux ? m_demux->SkipOutput(n) : 0;
}

int CQaxTStoFLV::Flush()
{
    return m_demux ? m_demux->Flush() : 0;
}

bool CQaxTStoFLV::IsHeadOK() const
{
    return m_demux && m_demux->IsHeadOK();
}

int CQaxTStoFLV::Close()
{
    delete m_demux;
    m_demux = nullptr;
    return 0;
}
