/*
 * Sends one blocking request per call and gathers the answer into an HttpReply. While the transfer
 * runs, libcurl hands the body and the header lines to two callbacks, which write straight into
 * the reply that http() returns afterwards. A call makes and frees its own handle and header list,
 * so no cookie or open connection carries over to the next request.
 */
#pragma once
// Plain HTTP to the screen server with libcurl (not the library it serves
// with), optionally from a chosen source address.
#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

namespace screentest {

struct HttpReply {
    long status = 0; // 0: no reply
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
};

// One body may arrive in several pieces, so each is appended. Returning fewer bytes than were
// handed in would make libcurl abort the transfer.
inline size_t collectBody(char* p, size_t n, size_t m, void* out)
{
    static_cast<std::string*>(out)->append(p, n * m);
    return n * m;
}

inline size_t collectHeader(char* p, size_t n, size_t m, void* out)
{
    std::string line(p, n * m);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = (char)tolower((unsigned char)c);
        std::string value = line.substr(colon + 1);
        // For " text/html\r\n", b is 1 and e is 9, so nine characters from index 1 are kept and
        // the line end is dropped.
        size_t b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t\r\n");
        (*static_cast<std::map<std::string, std::string>*>(out))[name] =
            b == std::string::npos ? "" : value.substr(b, e - b + 1);
    }
    return n * m;
}

// method "GET" or "POST"; headers as "Name: value"; from: a local source
// address to send from ("" for any).
inline HttpReply http(const std::string& method, const std::string& url, const std::string& body = "",
                      const std::vector<std::string>& headers = {}, const std::string& from = "")
{
    HttpReply r;
    CURL* c = curl_easy_init();
    if (!c)
        return r;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!from.empty())
        curl_easy_setopt(c, CURLOPT_INTERFACE, ("host!" + from).c_str());
    // A name with nothing after its colon removes that header; otherwise libcurl may hold back a
    // larger POST body, waiting for "100 Continue".
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    if (method == "POST") {
        // libcurl keeps only the pointer, so body must live until the transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)body.size());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    if (curl_easy_perform(c) == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    curl_slist_free_all(list);
    return r;
}

} // namespace screentest
