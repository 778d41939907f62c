// The backup mark of files the device is not to back up.
#include <sys/xattr.h>

#include "AppUtily.h"

bool AppUtily::addSkipBackupAttributeToItemAtURL(const std::string& path)
{
    const unsigned char value = 1;
    return setxattr(path.c_str(), "user.com.apple.MobileBackup", &value, 1, 0) == 0;
}
