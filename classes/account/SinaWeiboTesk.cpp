/*
 * Hands the weak delegate straight on to the share kit's factory.
 */
#include "SinaWeiboTesk.h"

std::shared_ptr<svc::SinaWeibo> SinaWeiboTesk::initWithTeskWithDelegate(std::weak_ptr<svc::SinaWeiboDelegate> delegate)
{
    return svc::SinaWeibo::make(std::move(delegate));
}
