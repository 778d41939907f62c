#pragma once
// The disk image cache behind every remote image of image views and
// buttons: one file per image address, "<Documents>/cache_folder/<md5>.img",
// kept across launches and left out of device backups. PNG data when the
// address contains ".png", JPEG at the highest quality otherwise. No
// expiry, no size limit: the settings screen measures and clears it.
#include <optional>
#include <string>

#include "ui/Image.h"

namespace net {
class ImageLoader;
struct ImageRequest;
} // namespace net

class CacheManager {
public:
    CacheManager() = delete;

    // Cache policies that go to the network without looking here.
    static constexpr int kReloadIgnoringLocalCacheData = 1;
    static constexpr int kReloadIgnoringLocalAndRemoteCacheData = 4;
    // The extended attributes that keep an item out of device backups (one
    // byte 1): the file attribute of systems 5.0 up to 5.1, and the item
    // value of 5.1 on. User attributes here, as the file system offers them.
    static constexpr const char* kBackupAttribute = "user.com.apple.MobileBackup";
    static constexpr const char* kExcludedFromBackupAttribute = "user.NSURLIsExcludedFromBackupKey";

    // The folder path, ending in "/"; made (and marked for no backup by the
    // system version) when nothing is there.
    static std::string defaultCacheDirPath();
    // Where an address's image goes; "" for an empty address (no digest).
    static std::string cacheFilePath(const std::string& url);
    // Encodes and writes atomically; nothing for a null image, an empty
    // address or a write that fails.
    static void saveImageCache(const std::string& url, const ui::Image& img);
    // The cached image, or null when there is none or it does not decode.
    static ui::Image cacheImageForUrl(const std::string& url);
    // Bytes under the folder (links not followed, folder entries counted
    // below the top); 0 when it cannot be opened.
    static long long cacheSize();
    // Removes the folder with everything in it; always true.
    static bool clearCache();
    // The file attribute; false for a missing item or where the file system
    // refuses it.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);
    // The item value; as above, and logs "Error excluding <name> from backup
    // <error>" when refused.
    static bool addSkipBackupAttributeToItemAtURL_iOS5_1(const std::string& path);

    // The image loader's hooks: the lookup skips the cache for the two
    // reload policies; the store keeps every downloaded image that decodes.
    static std::optional<std::string> lookupImage(const net::ImageRequest& request);
    static void storeImage(const net::ImageRequest& request, const std::string& bytes);
    // Routes a loader's (the shared one's by default) cache to this one.
    static void installImageHooks(net::ImageLoader& loader);
    static void installImageHooks();
};
