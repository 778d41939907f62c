#include "LiveFlvJob.h"

#include "ExeParam.h"

// The FLV stream output is not part of the module yet: such a request gets
// no reply (the connection is closed), as for a job the module refuses.
int DoTS2Flv(ExeParam* p)
{
    p->iOutLen = 0;
    p->pOutData = nullptr;
    return -1;
}
