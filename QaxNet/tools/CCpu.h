#pragma once
// The peer's processor probe. It only holds its work buffers; nothing reads them.

class CCpu {
public:
    explicit CCpu(void* owner = nullptr);
    virtual ~CCpu();
    int Init();

private:
    void* m_pOwner;
    unsigned char* m_pBuf1;
    unsigned char* m_pBuf2;
    int m_nCount1;
    int m_nCount2;
};
