/*
 * Keeps a per-thread flag that each scope sets on entry and puts back on exit, so scopes can nest.
 */
#include "LiveRequestOrigin.h"

namespace {

thread_local bool t_bFromLan = false;

} // namespace

CLiveRequestOrigin::CLiveRequestOrigin(bool fromLan) : m_bPrev(t_bFromLan)
{
    t_bFromLan = fromLan;
}

CLiveRequestOrigin::~CLiveRequestOrigin()
{
    t_bFromLan = m_bPrev;
}

bool CLiveRequestOrigin::FromLan()
{
    return t_bFromLan;
}
