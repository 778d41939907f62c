#pragma once
// CQaxEDCode: the two scrambling schemes of command datagrams. The static
// key (a short text shared with the servers, the setting cmd_static_key)
// scrambles the key request; the dynamic key a server hands out scrambles
// every later packet to and from that server. One is made on the stack for
// each operation, so it needs no lock.
#include <netinet/in.h>

#include "CQaxGetMachineInfo.h"

class CQaxEDCode {
public:
    enum { MAX_STATIC_KEY = 64, MAX_DYNAMIC_KEY = 16 };

    // Installs the built-in static key.
    CQaxEDCode();

    // Replaces the static key (at most MAX_STATIC_KEY bytes are kept).
    void SetStatickey(const unsigned char* key, int len);
    // XORs byte i with static-key byte (i mod key length); nothing without a key.
    void StaticENcode(unsigned char* buf, int len);

    // Replaces the dynamic key (at most MAX_DYNAMIC_KEY bytes are kept).
    void SetDynamickey(const unsigned char* key, int len);
    const unsigned char* getdynamickey(int* pLen);
    // XOR byte i with dynamic-key byte i for i below min(key length, len).
    void DynamicENcode(unsigned char* buf, int len);
    void DynamicDecode(unsigned char* buf, int len);

    // The dynamic scheme over a whole packet from byte 1 on: the class byte
    // stays plain. addr names the peer and is not needed by the scheme.
    void Encode(const sockaddr_in* addr, unsigned char* packet, int len);
    void Decode(const sockaddr_in* addr, unsigned char* packet, int len);

    // Key bytes from a key reply: key byte i XOR record byte (i mod record
    // length), then installed as the dynamic key. key is changed in place.
    int DecodeServerDynamickey(unsigned char* key, int len, const unsigned char* record, int recordLen);

    // Fills the login-key digest of an 80-byte machine-information record:
    // the getters run, then MD5 over bytes 0..16, 17..33 and 34..51 goes to
    // bytes 52..67. Always 1.
    int GeneLogInKey(unsigned char* record);

    // The built-in static key as the settings give it.
    static void BuiltInStaticKey(unsigned char* out, int* pLen);

private:
    unsigned char m_StaticKey[MAX_STATIC_KEY + 1];
    int m_nStaticLen;
    unsigned char m_DynamicKey[MAX_DYNAMIC_KEY];
    int m_nDynamicLen;
    CQaxGetMachineInfo m_Info;
};
