#pragma once
// Whether the request a thread is serving came from another host on the
// LAN rather than from the device itself. The module marks it while such a
// request runs; the segment store gives LAN requests a share of its clients
// and channels of their own, and never lets them move, evict or drop what
// the device's own player uses.
class CLiveRequestOrigin {
public:
    explicit CLiveRequestOrigin(bool fromLan);
    ~CLiveRequestOrigin();
    CLiveRequestOrigin(const CLiveRequestOrigin&) = delete;
    CLiveRequestOrigin& operator=(const CLiveRequestOrigin&) = delete;

    // True while the calling thread serves a LAN host's request.
    static bool FromLan();

private:
    bool m_bPrev;
};
