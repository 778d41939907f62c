/*
 * Lists the fuzz targets by name, pairing the function that runs an input with the one that makes
 * its seeds; the table is built on the first call and shared by later ones.
 */
#include "FuzzTargets.h"

const std::vector<stFuzzTarget>& QiroFuzzTargets()
{
    static const std::vector<stFuzzTarget> targets = {
        {"umtp", QiroFuzzUmtp, QiroFuzzUmtpSeeds}, {"utcp", QiroFuzzUtcp, QiroFuzzUtcpSeeds},
        {"ucmp", QiroFuzzUcmp, QiroFuzzUcmpSeeds}, {"live", QiroFuzzLive, QiroFuzzLiveSeeds},
        {"peer", QiroFuzzPeer, QiroFuzzPeerSeeds}, {"tracker", QiroFuzzTracker, QiroFuzzTrackerSeeds},
        {"exchange", QiroFuzzExchange, QiroFuzzExchangeSeeds}, {"http", QiroFuzzHttp, QiroFuzzHttpSeeds},
        {"picture", QiroFuzzPicture, QiroFuzzPictureSeeds}, {"playlist", QiroFuzzPlaylist, QiroFuzzPlaylistSeeds},
    };
    return targets;
}
