/*
 * Fetches the stream being played and passes it on under ids of the form generation-number. show
 * sets the address and gives out number 0; serve turns an id back into an address, fetches it and
 * either rewrites a playlist or passes the body on as media. Rewriting registers the addresses a
 * playlist names, which is how further ids become servable. The mutex guards the address,
 * generation and names but is not held during a fetch, so rewriting carries the generation it
 * began with and fails if a new address has come in since.
 */
#include "ScreenVideoProxy.h"

#include <curl/curl.h>

#include <algorithm>

#include "ScreenHttpServer.h"
#include "net/UrlParts.h"

namespace ui {

namespace {

// Look at error first: status and body are filled in even when the transfer broke off, and status
// is 0 when no response came.
struct Fetched {
    int status = 0;
    std::string type;
    std::string body;
    std::string error; // "" when whole
};

struct Sink {
    std::string* body;
    size_t limit;
    CURL* transfer;
    bool over = false;
};

// libcurl's write callback, called for each piece of the body. Returning fewer bytes than were
// given makes the transfer fail with a write error; the over flag tells that case from others. A
// body of exactly the limit still passes.
size_t keep(char* data, size_t size, size_t count, void* user)
{
    Sink& s = *static_cast<Sink*>(user);
    size_t n = size * count;
    if (s.body->size() + n > s.limit) {
        s.over = true;
        return 0; // ends the transfer
    }
    if (s.body->empty()) {
        // A segment's megabyte grown piece by piece would be copied at each
        // doubling, and the copies' memory kept by the process for a while.
        curl_off_t length = -1;
        // The length is -1 when the server declared none. A declared one is capped at the limit,
        // so a header alone cannot reserve more than a body may fill.
        if (curl_easy_getinfo(s.transfer, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            s.body->reserve(std::min((size_t)length, s.limit));
    }
    s.body->append(data, n);
    return n;
}

// One GET, whole or not at all: a body shorter than its length, a cut
// chunked body or one over the limit is an error.
Fetched fetch(const std::string& url, size_t limit, double seconds)
{
    Fetched f;
    CURL* c = curl_easy_init();
    if (!c) {
        f.error = "no transfer";
        return f;
    }
    Sink sink{&f.body, limit, c};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: its 3xx status comes back as it is, and serve answers 502 for
    // it.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // straight to the stream's server
    // Keeps libcurl from using signals for time-outs, which do not go with transfers on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, (long)(seconds * 1000));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The string belongs to the transfer handle, so it is copied before the cleanup.
    char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    f.status = (int)status;
    if (type)
        f.type = type;
    if (sink.over)
        f.error = "larger than " + std::to_string(limit) + " bytes";
    else if (rc != CURLE_OK)
        f.error = curl_easy_strerror(rc);
    curl_easy_cleanup(c);
    return f;
}

// Judges by content, not by the declared type: the body must begin with the playlist tag, after a
// UTF-8 byte order mark if there is one.
bool isPlaylist(const std::string& body)
{
    size_t at = body.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    return body.compare(at, 7, "#EXTM3U") == 0;
}

void refuseVideo(ScreenReply& res, int status, const std::string& why)
{
    res.setText(status, why + "\n", "text/plain; charset=utf-8");
}

} // namespace

// Showing the same address again keeps its ids. Any change raises the generation, also one to ""
// and back: A, "", A gives video/1-0, "", video/3-0.
std::string ScreenVideoProxy::show(const std::string& address)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (address != m_address) {
        m_address = address;
        m_generation++;
        m_names.clear();
        m_next = 1;
    }
    if (m_address.empty())
        return "";
    return "video/" + std::to_string(m_generation) + "-0";
}

std::string ScreenVideoProxy::addressOf(const std::string& id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_address.empty())
        return "";
    if (id == std::to_string(m_generation) + "-0")
        return m_address;
    for (const auto& [name, address] : m_names)
        if (name == id)
            return address;
    return "";
}

// A known address gets its old id back, so a live playlist fetched again names the same segment
// the same way. "" means the generation has passed.
std::string ScreenVideoProxy::idFor(const std::string& address, uint64_t generation)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (generation != m_generation)
        return "";
    if (address == m_address)
        return std::to_string(generation) + "-0";
    for (const auto& [name, known] : m_names)
        if (known == address)
            return name;
    std::string id = std::to_string(generation) + "-" + std::to_string(m_next++);
    m_names.emplace_back(id, address);
    // The address registered first goes first, and being named again does not renew its place.
    // With 512 remembered, the 513th pushes out the first.
    while (m_names.size() > m_options.remembered)
        m_names.pop_front();
    return id;
}

bool ScreenVideoProxy::rewrite(const std::string& playlist, const std::string& base, uint64_t generation,
                               std::string* out)
{
    // Every line ends (a playlist's lines do): a last line without its end
    // was cut short.
    if (playlist.empty() || playlist.back() != '\n')
        return false;
    out->clear();
    size_t pos = 0;
    while (pos < playlist.size()) {
        size_t end = playlist.find('\n', pos);
        // A line end is always found here, since the playlist was checked to end with one.
        std::string line = playlist.substr(pos, end - pos);
        pos = end + 1;
        std::string cr;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            cr = "\r";
        }
        if (!line.empty() && line[0] != '#') {
            std::string id = idFor(net::resolveUrl(base, line), generation);
            if (id.empty())
                return false;
            line = id;
        } else if (line.rfind("#EXT", 0) == 0) {
            // Addresses in attributes (keys, maps, other renditions).
            size_t at = line.find("URI=\"");
            while (at != std::string::npos) {
                size_t from = at + 5, to = line.find('"', from);
                if (to == std::string::npos)
                    return false;
                std::string id = idFor(net::resolveUrl(base, line.substr(from, to - from)), generation);
                if (id.empty())
                    return false;
                line.replace(from, to - from, id);
                // Goes on behind the closing quote: an id of 3 characters put at 20 has its quote
                // at 23, so the search resumes at 24.
                at = line.find("URI=\"", from + id.size() + 1);
            }
        }
        *out += line + cr + "\n";
    }
    return true;
}

void ScreenVideoProxy::serve(const std::string& id, ScreenReply& res)
{
    std::string url = addressOf(id);
    uint64_t generation;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        generation = m_generation;
        m_fetches += url.empty() ? 0 : 1;
    }
    if (url.empty() || !net::isWebAddress(url))
        return refuseVideo(res, 404, "not the playing stream");
    // Fetched under the segment limit, as only the body shows whether it is a playlist; the
    // smaller playlist limit is applied afterwards.
    Fetched f = fetch(url, m_options.maxSegmentBytes, m_options.seconds);
    if (!f.error.empty())
        return refuseVideo(res, 502, "the stream's server: " + f.error);
    if (f.status != 200)
        return refuseVideo(res, 502, "the stream's server answered " + std::to_string(f.status));
    if (isPlaylist(f.body)) {
        std::string out;
        if (f.body.size() > m_options.maxPlaylistBytes || !rewrite(f.body, url, generation, &out))
            return refuseVideo(res, 502, "the stream's playlist came incomplete");
        res.setText(200, out, "application/vnd.apple.mpegurl");
        return;
    }
    res.status = 200;
    // Only video and audio types are passed on. Any other, such as text/html, goes out as
    // video/mp2t, so the stream's server cannot have a page shown from this origin.
    bool media = f.type.rfind("video/", 0) == 0 || f.type.rfind("audio/", 0) == 0;
    res.contentType = media ? f.type : "video/mp2t";
    res.text = std::move(f.body);
}

uint64_t ScreenVideoProxy::fetchCount() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_fetches;
}

} // namespace ui
