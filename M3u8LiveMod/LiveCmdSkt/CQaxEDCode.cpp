/*
 * Scrambles buffers by XOR with one of two keys, so applying the same call twice restores the
 * data. The static key is loaded from the settings on construction and repeats over the whole
 * buffer; the dynamic key covers only as many bytes as it has and does nothing until one is
 * installed.
 */
#include "CQaxEDCode.h"

#include <cstring>
#include <string>

#include "CQaxMd5.h"
#include "QaxSettings.h"

void CQaxEDCode::BuiltInStaticKey(unsigned char* out, int* pLen)
{
    std::string k = QaxSettings::Get("cmd_static_key");
    // Longer settings are cut silently. out must have room for MAX_STATIC_KEY bytes and gets no
    // terminator.
    int n = (int)k.size() > MAX_STATIC_KEY ? MAX_STATIC_KEY : (int)k.size();
    memcpy(out, k.data(), (size_t)n);
    *pLen = n;
}

CQaxEDCode::CQaxEDCode() : m_nStaticLen(0), m_nDynamicLen(0)
{
    memset(m_StaticKey, 0, sizeof(m_StaticKey));
    memset(m_DynamicKey, 0, sizeof(m_DynamicKey));
    unsigned char key[MAX_STATIC_KEY];
    int len = 0;
    BuiltInStaticKey(key, &len);
    SetStatickey(key, len);
}

void CQaxEDCode::SetStatickey(const unsigned char* key, int len)
{
    // A null key or negative length installs an empty key, which turns StaticENcode off.
    if (!key || len < 0)
        len = 0;
    if (len > MAX_STATIC_KEY)
        len = MAX_STATIC_KEY;
    if (len)
        memcpy(m_StaticKey, key, (size_t)len);
    // The array has one byte more than the longest key, so this index is valid even at 64.
    m_StaticKey[len] = 0;
    m_nStaticLen = len;
}

void CQaxEDCode::StaticENcode(unsigned char* buf, int len)
{
    // The length test also prevents a modulo by zero below.
    if (!buf || m_nStaticLen <= 0)
        return;
    for (int i = 0; i < len; ++i)
        buf[i] ^= m_StaticKey[i % m_nStaticLen];
}

void CQaxEDCode::SetDynamickey(const unsigned char* key, int len)
{
    if (!key || len < 0)
        len = 0;
    if (len > MAX_DYNAMIC_KEY)
        len = MAX_DYNAMIC_KEY;
    if (len)
        memcpy(m_DynamicKey, key, (size_t)len);
    m_nDynamicLen = len;
}

const unsigned char* CQaxEDCode::getdynamickey(int* pLen)
{
    if (pLen)
        *pLen = m_nDynamicLen;
    // Points into this object: it is valid only while the object lives, and the next SetDynamickey
    // changes its contents.
    return m_DynamicKey;
}

void CQaxEDCode::DynamicENcode(unsigned char* buf, int len)
{
    if (!buf)
        return;
    int n = len < m_nDynamicLen ? len : m_nDynamicLen;
    for (int i = 0; i < n; ++i)
        buf[i] ^= m_DynamicKey[i];
}

void CQaxEDCode::DynamicDecode(unsigned char* buf, int len)
{
    DynamicENcode(buf, len); // XOR is its own inverse
}

void CQaxEDCode::Encode(const sockaddr_in* addr, unsigned char* packet, int len)
{
    // With a 16-byte key and a 100-byte packet, byte 0 stays plain, bytes 1 to 16 are scrambled
    // and 17 to 99 are left as they are.
    if (packet && len > 1)
        DynamicENcode(packet + 1, len - 1);
}

void CQaxEDCode::Decode(const sockaddr_in* addr, unsigned char* packet, int len)
{
    if (packet && len > 1)
        DynamicDecode(packet + 1, len - 1);
}

int CQaxEDCode::DecodeServerDynamickey(unsigned char* key, int len, const unsigned char* record, int recordLen)
{
    if (!key || len < 0)
        len = 0;
    // Without a record the key bytes are installed as received.
    if (record && recordLen > 0)
        for (int i = 0; i < len; ++i)
            key[i] ^= record[i % recordLen];
    // All len bytes of key were changed in place, but at most 16 are kept.
    SetDynamickey(key, len);
    return 1;
}

int CQaxEDCode::GeneLogInKey(unsigned char* record)
{
    unsigned char key[MAX_STATIC_KEY];
    int len = 0;
    BuiltInStaticKey(key, &len);
    // Replaces any key set earlier through SetStatickey with the one from the settings.
    SetStatickey(key, len);

    m_Info.GetCPUID(record + QAX_MINFO_CPU_AT, 16);
    m_Info.GetDiskCNum(record + QAX_MINFO_DISK_AT, 16);
    m_Info.GetMac(record + QAX_MINFO_MAC_AT, 18);

    CQaxMd5 md5;
    md5.Init();
    // The order disk, processor, network address is part of the digest. The getters write nothing,
    // so the caller must have filled the record beforehand.
    md5.Append(record + QAX_MINFO_DISK_AT, 17);
    md5.Append(record + QAX_MINFO_CPU_AT, 17);
    md5.Append(record + QAX_MINFO_MAC_AT, 18);
    md5.Finish(record + QAX_MINFO_KEY_AT);
    return 1;
}
