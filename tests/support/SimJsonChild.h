#pragma once
// The simulator's JSON service started by a test as a child process on a
// loopback address with a free port, and its control interface (request
// log, faults, canned replies, Date header), spoken with plain libcurl so
// that it does not depend on the client under test.
#include <curl/curl.h>

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QiroChildProc.h"
#include "foundation/Json.h"

namespace qirotest {

class CSimJsonChild {
public:
    // bin: the qiro-sim program; host: a 127.x.y.z address.
    explicit CSimJsonChild(const std::string& bin, const std::string& host = "127.20.0.1",
                           const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {bin, "json", "--host", host, "--port", "0", "--exit-on-eof"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_child = std::make_unique<CChildProc>(argv);
        std::string line = m_child->WaitFor("qiro-sim json: listening on ", 30000);
        const std::string mark = "listening on ";
        size_t at = line.find(mark);
        if (at != std::string::npos)
            m_base = line.substr(at + mark.size());
        size_t colon = m_base.rfind(':');
        if (colon != std::string::npos)
            m_port = atoi(m_base.c_str() + colon + 1);
        // With --tls-port it also serves over TLS and says where.
        for (const std::string& a : extra)
            if (a == "--tls-port" && m_port > 0) {
                std::string tls = m_child->WaitFor("qiro-sim json: TLS on ", 30000);
                size_t on = tls.find("TLS on ");
                if (on != std::string::npos)
                    m_tlsBase = tls.substr(on + 7);
            }
    }
    ~CSimJsonChild()
    {
        if (m_child)
            m_child->Stop(30000);
    }

    bool Ok() const { return m_port > 0; }
    const std::string& Base() const { return m_base; }
    // "https://HOST:PORT" when started with --tls-port, else "".
    const std::string& TlsBase() const { return m_tlsBase; }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return m_base + path; }

    struct stReply {
        long status = 0; // 0: no reply
        std::string body;
    };

    stReply Request(const std::string& method, const std::string& path, const std::string& body = "") const
    {
        stReply r;
        CURL* c = curl_easy_init();
        if (!c)
            return r;
        std::string url = Url(path);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_slist* headers = nullptr;
        if (method == "POST") {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)body.size());
            // Not a form: the server refuses form bodies over 8 KiB.
            headers = curl_slist_append(headers, "Content-Type: application/json");
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        }
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CSimJsonChild::Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
        if (curl_easy_perform(c) == CURLE_OK)
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        curl_easy_cleanup(c);
        curl_slist_free_all(headers);
        return r;
    }

    bool Control(const std::string& what, const fnd::Json& body) const
    {
        return Request("POST", "/_sim/" + what, body.dump()).status == 200;
    }

    // kind: status, empty, nonjson, delay, drop or none.
    bool Fault(const std::string& path, const std::string& kind, int status = 500, int delayMs = 0,
               int times = -1) const
    {
        fnd::Json f = fnd::Json::object();
        f.set("path", path).set("fault", kind).set("status", status).set("delay_ms", delayMs).set("times", times);
        return Control("fault", f);
    }

    bool Route(const std::string& path, int status, const std::vector<std::pair<std::string, std::string>>& headers,
               const std::string& body, const std::string& contentType = "application/json; charset=utf-8") const
    {
        fnd::Json h = fnd::Json::array();
        for (const auto& [n, v] : headers)
            h.push(fnd::Json::array().push(n).push(v));
        fnd::Json r = fnd::Json::object();
        r.set("path", path).set("status", status).set("headers", h).set("body", body).set("content_type", contentType);
        return Control("route", r);
    }

    // The logged requests with seq >= since.
    fnd::Json Log(uint64_t since = 0) const
    {
        stReply r = Request("GET", "/_sim/log?since=" + std::to_string(since));
        auto doc = fnd::Json::parse(r.body);
        return doc ? (*doc)["requests"] : fnd::Json::array();
    }

    // Logged requests for one path.
    std::vector<fnd::Json> LogFor(const std::string& path) const
    {
        std::vector<fnd::Json> out;
        for (const fnd::Json& e : Log().items())
            if (e["path"].asText() == path)
                out.push_back(e);
        return out;
    }

    // The value of a logged request's header ("" when absent).
    static std::string Header(const fnd::Json& entry, const std::string& name)
    {
        for (const fnd::Json& h : entry["headers"].items())
            if (strcasecmp(h[0].asText().c_str(), name.c_str()) == 0)
                return h[1].asText();
        return "";
    }

private:
    static size_t Collect(char* p, size_t s, size_t n, void* ud)
    {
        static_cast<std::string*>(ud)->append(p, s * n);
        return s * n;
    }

    std::unique_ptr<CChildProc> m_child;
    std::string m_base;
    std::string m_tlsBase;
    int m_port = 0;
};

} // namespace qirotest
