/*
 * Getters that ignore their arguments, so a record keeps the bytes its caller put there.
 */
#include "CQaxGetMachineInfo.h"

int CQaxGetMachineInfo::GetDiskCNum(unsigned char* buf, int len)
{
    return 0;
}

int CQaxGetMachineInfo::GetCPUID(unsigned char* buf, int len)
{
    return 0;
}

int CQaxGetMachineInfo::GetMac(unsigned char* buf, int len)
{
    return 0;
}
