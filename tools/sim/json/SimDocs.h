#pragma once
// The documents the JSON service serves: files under the data folder, found
// by the request path. Text documents may hold "{{base}}", which becomes the
// service's own address, so that the addresses they list lead back here.
#include <string>

namespace simjson {

struct stDocument {
    std::string body;
    std::string contentType;
};

// 0 found; -1 no such document; -2 a path that tries to leave the folder.
int FindDocument(const std::string& dataDir, const std::string& path, const std::string& base, stDocument* out);

std::string ContentTypeFor(const std::string& path);

} // namespace simjson
