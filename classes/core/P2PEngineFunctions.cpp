/*
 * Fills the table with the engine's global functions; the leading "::" names those rather than the
 * members called the same.
 */
#include "P2PEngineFunctions.h"

#include "QaxMiniWebApi.h"

P2PEngineFunctions P2PEngineFunctions::engine()
{
    P2PEngineFunctions f;
    f.MiniWebStop = &::MiniWebStop;
    f.SetMiniWebWorkPath = &::SetMiniWebWorkPath;
    f.MiniWebStart = &::MiniWebStart;
    f.GetMiniWebRunState = &::GetMiniWebRunState;
    f.GetMiniWebPort = &::GetMiniWebPort;
    f.GetP2PState = &::GetP2PState;
    return f;
}
