/*
 * Maps the class and command bytes of a datagram to a row naming its handler and its length rule,
 * and applies that rule. A caller looks up the row first and then passes it with the same datagram
 * to the length check, which doesn't compare the two command bytes again. The table is constant,
 * so the functions share no changing state.
 */
#include "QaxCmdRoute.h"

#include "QaxHeader.h"

namespace {

// Lengths: 211 redirect 17; 227 newest blocks 11 + 20 n; 231 addresses
// 31 + 9 n (n not 0); 232/233 block ports 32; 237 login 28; 239 server
// keep-alive 42; hole punching 25; LAN packets 12; debug 72; server message
// 11 + N; swaps 373 and 373 + 9 n; logout 28. 3 and 224 are never read.
const stQaxCmdRoute g_Routes[] = {
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_KEY, QAX_ROUTE_KEY_REPLY, 0, 0, 0, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_GETUMD5, QAX_ROUTE_GETUMD5, 0, 0, 0, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_REDIRECT, QAX_ROUTE_LIVE, 17, 0, 0, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_224, QAX_ROUTE_LIVE, 0, 0, 0, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_NEWEST, QAX_ROUTE_LIVE, 11, 7, 20, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_ADDR_RET, QAX_ROUTE_LIVE, 31, 27, 9, 1},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_VPORT_REQ, QAX_ROUTE_LIVE, 32, 0, 0, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_VPORT_RET, QAX_ROUTE_LIVE, 32, 0, 0, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_LOGIN, QAX_ROUTE_LIVE, 28, 0, 0, 0},
    {QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_KEEPALIVE_S2C, QAX_ROUTE_LIVE, 42, 0, 0, 0},

    {QAX_CMD_CLASS_PLAIN, QAX_CMD_DIG_RELAY, QAX_ROUTE_DIGHOLE, 25, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_DIG_OK, QAX_ROUTE_DIGHOLE, 25, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_DIG_PROBE, QAX_ROUTE_DIGHOLE, 25, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_LAN_LOGIN, QAX_ROUTE_LIVE, 12, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_LAN_ANSWER, QAX_ROUTE_LIVE, 12, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_LAN_LOGOUT, QAX_ROUTE_LIVE, 12, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_DEBUG, QAX_ROUTE_LIVE, 72, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_DEBUG_RET, QAX_ROUTE_LIVE, 72, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_SVR_MSG, QAX_ROUTE_LIVE, 11, 7, 1, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_VPORT_RET, QAX_ROUTE_LIVE, 32, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_SWAP_REQ, QAX_ROUTE_LIVE, 373, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_SWAP_RET, QAX_ROUTE_LIVE, 373, 176, 9, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_LOGOUT, QAX_ROUTE_LIVE, 28, 0, 0, 0},
    {QAX_CMD_CLASS_PLAIN, QAX_CMD_LOGIN, QAX_ROUTE_LIVE, 28, 0, 0, 0},
};

const int g_RouteCount = sizeof(g_Routes) / sizeof(g_Routes[0]);

} // namespace

// Both bytes must match, since the login and block port replies have a row under each class. The
// pointer refers to the static table, so it stays valid and must not be freed.
const stQaxCmdRoute* QaxCmdFindRoute(uint8_t cls, uint8_t cmd)
{
    for (int i = 0; i < g_RouteCount; ++i)
        if (g_Routes[i].bClass == cls && g_Routes[i].bCmd == cmd)
            return &g_Routes[i];
    return nullptr;
}

const stQaxCmdRoute* QaxCmdRouteTable(int* pCount)
{
    if (pCount)
        *pCount = g_RouteCount;
    return g_Routes;
}

uint64_t QaxCmdLengthFor(const stQaxCmdRoute& route, uint32_t count)
{
    // Widening comes before multiplying: with unit 20, a count of 214748365 gives 4294967300,
    // which 32 bits would cut to 4, letting a 15-byte datagram pass as base 11 plus 4.
    return (uint64_t)route.wBase + (uint64_t)route.wUnit * (uint64_t)count;
}

int QaxCmdLengthOk(const stQaxCmdRoute& route, const unsigned char* data, int len)
{
    if (!data || len < QAX_CMD_MIN_LEN)
        return 0;
    // Must come before the fixed-length test, which would otherwise demand a length of 0 and
    // refuse every such command.
    if (route.wBase == 0)
        return 1;
    if (route.wUnit == 0)
        return len == (int)route.wBase ? 1 : 0;
    // The count must lie inside the datagram before it is read.
    if ((uint64_t)len < (uint64_t)route.wCountAt + 4)
        return 0;
    uint32_t n = QaxGetU32(data + route.wCountAt);
    if (route.bCountNonZero && n == 0)
        return 0;
    // Equality refuses trailing bytes as well as missing ones: a newest-blocks datagram with n = 3
    // must be 11 + 20 * 3 = 71 bytes.
    return QaxCmdLengthFor(route, n) == (uint64_t)len ? 1 : 0;
}
