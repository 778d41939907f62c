/*
 * Runs a small HTTP/1.1 server in which one thread accepts and reads connections and several
 * workers call the handler and write the replies. A connection is held by one unique_ptr that
 * moves from reading to jobs, to a worker, and through returning back to reading, so a single
 * thread at a time uses its buffers. The lock covers those handovers and the counts, and an
 * eventfd interrupts the reading thread's poll. start creates the sockets before the threads; stop
 * joins the threads before it closes those sockets.
 */
#include "ScreenHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/Clock.h"

namespace ui {

namespace {

// A refused connection is read (and dropped) this long, this much, before
// it closes.
constexpr double kLingerSeconds = 1;
constexpr size_t kLingerBytes = 1 << 20;

const char* reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// The text serves both as the key of the per-client counts and as the request's remote address. An
// unknown family gives "".
std::string peerText(const sockaddr_storage& a)
{
    char buf[INET6_ADDRSTRLEN] = {0};
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
    return buf;
}

// Sends everything before the deadline (a non-blocking socket).
bool sendAll(int fd, const std::string& head, const std::string* body, double deadline)
{
    // sent counts through head and body as if they were one run of bytes, so a partial write can
    // end in either.
    size_t sent = 0, total = head.size() + (body ? body->size() : 0);
    while (sent < total) {
        iovec v[2];
        int n = 0;
        if (sent < head.size())
            v[n++] = {const_cast<char*>(head.data()) + sent, head.size() - sent};
        if (body && !body->empty()) {
            // With a head of 100 bytes, a body of 50 and 120 sent, the head's entry is left out
            // and the body resumes at offset 20 with 30 bytes to go.
            size_t off = sent > head.size() ? sent - head.size() : 0;
            v[n++] = {const_cast<char*>(body->data()) + off, body->size() - off};
        }
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = (size_t)n;
        // MSG_NOSIGNAL makes a client that has gone away an error result here instead of a
        // SIGPIPE, which would end the process by default.
        ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (w > 0) {
            sent += (size_t)w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        double left = deadline - fnd::steadySeconds();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        // At least one millisecond, because a remainder below that would round to zero and make
        // the loop spin.
        if (poll(&p, 1, std::max(1, (int)(left * 1000))) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

void ScreenReply::setText(int s, const std::string& body, const std::string& type)
{
    status = s;
    text = body;
    // serve prefers a shared body over text, so one left from before would be sent in place of
    // this text.
    shared.reset();
    contentType = type;
}

struct ScreenHttpServer::Impl {
    // One client connection with what its current request needs. It lives on after its socket is
    // closed, until the list that holds it lets it go.
    struct Conn {
        int fd = -1;
        std::string peer;
        std::string in; // read, not yet taken into a request
        ScreenRequestReader reader;
        // Last time bytes came in or a reply went out; the idle limit and the choice of a
        // connection to evict go by it.
        double lastActive = 0;
        double requestStart = -1; // the current request's first byte; -1 while idle
        double lingerUntil = -1;  // refused: what still comes is read and dropped until then
        size_t dropped = 0;
        bool gone = false; // closed by the reading thread
    };
    using ConnPtr = std::unique_ptr<Conn>;

    Impl(Options o, Handler h) : options(std::move(o)), handler(std::move(h)) {}

    Options options;
    Handler handler;
    // A listenFd of 0 or more is what start and stop take as the sign that the server runs.
    int listenFd = -1, wakeFd = -1, port = 0;
    // Atomic because readLoop and serve test it without the lock.
    std::atomic<bool> stopping{false};
    std::thread reader;
    std::vector<std::thread> workers;

    // Needs no lock, as workers never touch it; they give connections back through returning.
    std::vector<ConnPtr> reading; // the reading thread's own

    // Guards jobs, returning, perClient, serving and open. It is not recursive, and closeConn
    // takes it, so closeConn must not be called with it held.
    mutable std::mutex lock;
    std::condition_variable work;
    std::deque<std::pair<ConnPtr, ScreenRequest>> jobs;
    std::vector<ConnPtr> returning;
    // Open connections by peer text. An entry goes away at zero, so the map does not grow with
    // every client ever seen.
    std::map<std::string, int> perClient;
    // Sockets whose request a worker is answering, kept so that stop can cut them off.
    std::set<int> serving;
    // Counts each admitted connection wherever it currently sits, queued and served ones included.
    int open = 0;
    std::atomic<uint64_t> evicted{0}, timedOut{0};

    std::string headOf(int status, const ScreenReply* r, size_t length, bool keep) const
    {
        std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        if (r && !r->contentType.empty())
            h += "Content-Type: " + r->contentType + "\r\n";
        // Sent with every reply, as a client on a kept connection finds the end of the body by it.
        h += "Content-Length: " + std::to_string(length) + "\r\n";
        h += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        if (r)
            for (const auto& [name, value] : r->headers)
                h += name + ": " + value + "\r\n";
        return h + "\r\n";
    }

    void wake()
    {
        // Adds to the eventfd's counter, which makes poll in readLoop return.
        uint64_t one = 1;
        if (write(wakeFd, &one, sizeof one) < 0) {
            // The counter is full: the reading thread is woken anyway.
        }
    }

    void closeConn(Conn& c)
    {
        // A second call does nothing, so the counts are given back once per connection.
        if (c.fd < 0)
            return;
        {
            std::lock_guard<std::mutex> g(lock);
            auto it = perClient.find(c.peer);
            if (it != perClient.end() && --it->second <= 0)
                perClient.erase(it);
            open--;
        }
        close(c.fd);
        c.fd = -1;
        // Only marks the connection: loops over reading may be under way, and readLoop removes
        // marked entries between its passes.
        c.gone = true;
    }

    // A refusal the reading thread answers itself; the connection ends.
    // What the client still sends is read and dropped for a moment first,
    // so that closing does not reset the connection before the client has
    // read the answer.
    void refuse(Conn& c, int status, const std::string& why)
    {
        ScreenReply r;
        r.setText(status, why + "\n", "text/plain; charset=utf-8");
        std::string head = headOf(status, &r, r.text.size(), false);
        // Best effort and short: the connection closes whatever happens.
        if (!sendAll(c.fd, head, &r.text, fnd::steadySeconds() + 0.2) || shutdown(c.fd, SHUT_WR) != 0)
            return closeConn(c);
        c.in.clear();
        // The sending side is shut by now, so the client sees the end of the reply. From here
        // readFrom only counts and drops input, and readLoop closes the connection when this time
        // comes.
        c.lingerUntil = fnd::steadySeconds() + kLingerSeconds;
    }

    // Reads what has come into the request; a complete one goes to a worker.
    void pump(ConnPtr& c)
    {
        // When a request is complete, c is moved into the job and is null on return, so callers
        // have to test it before using it again.
        size_t used = 0;
        ScreenRequestReader::State st = c->reader.feed(c->in.data(), c->in.size(), &used);
        // Bytes past the request stay in the buffer; they belong to the next one and are taken up
        // when the connection comes back from its worker.
        c->in.erase(0, used);
        // A client that asked for this holds its body back until the interim answer arrives.
        if (c->reader.takeContinue()) {
            std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
            sendAll(c->fd, cont, nullptr, fnd::steadySeconds() + 0.2);
        }
        if (st == ScreenRequestReader::State::Bad)
            return refuse(*c, c->reader.errorStatus(), c->reader.errorText());
        if (st != ScreenRequestReader::State::Complete)
            return;
        ScreenRequest req = c->reader.take();
        req.remoteAddress = c->peer;
        {
            std::lock_guard<std::mutex> g(lock);
            jobs.emplace_back(std::move(c), std::move(req));
        }
        work.notify_one();
    }

    // The client's (or anyone's, for "") connection that has waited
    // longest for its request, closed to make room; false when every one
    // is being served.
    bool evictFor(const std::string& peer)
    {
        Conn* pick = nullptr;
        for (ConnPtr& c : reading) {
            if (!c || c->gone || (!peer.empty() && c->peer != peer))
                continue;
            if (!pick) {
                pick = c.get();
                continue;
            }
            // A connection in the middle of a request goes before an idle one. Between two of a
            // kind the older wins: by the start of the request when both are in one, by last
            // activity when both are idle.
            bool cMid = c->requestStart >= 0, pMid = pick->requestStart >= 0;
            if (cMid != pMid ? cMid
                             : (cMid ? c->requestStart < pick->requestStart : c->lastActive < pick->lastActive))
                pick = c.get();
        }
        if (!pick)
            return false;
        closeConn(*pick);
        evicted++;
        return true;
    }

    void acceptAll()
    {
        // Takes every waiting connection until accept4 fails, which on this non-blocking socket is
        // also how an empty queue shows.
        for (;;) {
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string peer = peerText(a);
            int mine = 0, all = 0;
            {
                // The counts are copied out and the lock released, because evictFor locks again
                // when it closes a connection.
                std::lock_guard<std::mutex> g(lock);
                auto it = perClient.find(peer);
                mine = it == perClient.end() ? 0 : it->second;
                all = open;
            }
            if ((mine >= options.maxPerClient && !evictFor(peer)) ||
                (all >= options.maxConnections && !evictFor(""))) {
                close(fd);
                // A newcomer turned away for want of room counts as evicted too.
                evicted++;
                continue;
            }
            int on = 1;
            // Sends small replies at once instead of holding them back to be joined with later
            // data.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            {
                std::lock_guard<std::mutex> g(lock);
                perClient[peer]++;
                open++;
            }
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->peer = peer;
            c->reader = ScreenRequestReader(options.limits);
            c->lastActive = fnd::steadySeconds();
            reading.push_back(std::move(c));
        }
    }

    void readFrom(ConnPtr& c)
    {
        char buf[16384];
        // One read per round, so a busy client cannot hold up the others. If more is waiting, the
        // next poll reports the socket again.
        ssize_t n = recv(c->fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // Zero means that the client has closed its side.
        if (n <= 0)
            return closeConn(*c);
        if (c->lingerUntil >= 0) {
            c->dropped += (size_t)n;
            if (c->dropped > kLingerBytes)
                closeConn(*c);
            return;
        }
        double now = fnd::steadySeconds();
        // Set by the first byte and not moved by later ones, so a client sending byte by byte
        // still runs into requestSeconds.
        if (c->requestStart < 0)
            c->requestStart = now;
        c->lastActive = now;
        c->in.append(buf, (size_t)n);
        pump(c);
    }

    // Each round takes back served connections, deals with those that are due, waits, reads, and
    // accepts last. Timeouts need no thread of their own, as the wait ends at the nearest due
    // time.
    void readLoop()
    {
        std::vector<pollfd> fds;
        while (!stopping) {
            {
                std::lock_guard<std::mutex> g(lock);
                for (ConnPtr& c : returning)
                    reading.push_back(std::move(c));
                returning.clear();
            }
            double now = fnd::steadySeconds();
            // No wait is longer than a second, whatever the connections' own times are.
            double next = now + 1;
            for (ConnPtr& c : reading) {
                if (!c || c->gone)
                    continue;
                if (c->lingerUntil >= 0) {
                    if (now >= c->lingerUntil)
                        closeConn(*c);
                    else
                        next = std::min(next, c->lingerUntil);
                    continue;
                }
                // Bytes that came with the last request are the next one's.
                if (!c->in.empty() && c->reader.state() == ScreenRequestReader::State::More) {
                    if (c->requestStart < 0)
                        c->requestStart = now;
                    // These bytes have left the socket already, so poll would not report them and
                    // the request could sit here until it timed out.
                    pump(c);
                    if (!c || c->gone || c->lingerUntil >= 0)
                        continue;
                }
                double due = c->requestStart >= 0 ? c->requestStart + options.requestSeconds
                                                  : c->lastActive + options.idleSeconds;
                if (now >= due) {
                    // A request under way is answered with 408, while an idle connection has asked
                    // for nothing and is closed without a word.
                    if (c->requestStart >= 0) {
                        timedOut++;
                        refuse(*c, 408, "the request took too long");
                    } else {
                        closeConn(*c);
                    }
                    continue;
                }
                next = std::min(next, due);
            }
            // Handed over or closed: out of the list.
            reading.erase(std::remove_if(reading.begin(), reading.end(), [](const ConnPtr& c) { return !c || c->gone; }),
                          reading.end());
            // Slot 0 is the eventfd and slot 1 the listener, so reading[i] belongs to fds[i + 2].
            // The two lists have to be built in the same order.
            fds.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            for (ConnPtr& c : reading)
                fds.push_back({c->fd, POLLIN, 0});
            // Rounded up, so that poll does not return just before the due time and go round for
            // nothing.
            int ms = std::max(1, (int)std::ceil((next - now) * 1000));
            if (poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR)
                break;
            if (fds[0].revents) {
                // Reading resets the counter; otherwise every later poll would return at once.
                uint64_t v;
                if (read(wakeFd, &v, sizeof v) < 0) {
                    // Nothing to drain.
                }
            }
            // Reading may leave entries null or closed but removes none, which keeps the indexes
            // in step with fds. Accepting waits until after this loop because it appends entries
            // that have no slot.
            size_t count = reading.size();
            for (size_t i = 0; i < count; i++)
                if (fds[i + 2].revents && reading[i] && !reading[i]->gone)
                    readFrom(reading[i]);
            if (fds[1].revents)
                acceptAll();
        }
        for (ConnPtr& c : reading)
            if (c)
                closeConn(*c);
        reading.clear();
    }

    void serve(ConnPtr c, const ScreenRequest& req)
    {
        ScreenReply reply;
        try {
            handler(req, reply);
        } catch (const std::exception&) {
            // Starts from a fresh reply, so headers or a shared body set before the exception are
            // not sent with the error.
            reply = ScreenReply();
            reply.setText(500, "the server failed\n", "text/plain; charset=utf-8");
        }
        bool keep = req.keepAlive && !stopping;
        // A shared body is sent from where it lies; reply keeps it alive until the write is over.
        const std::string* body = reply.shared ? reply.shared.get() : &reply.text;
        bool noBody = reply.status == 204 || reply.status == 304;
        std::string head = headOf(reply.status, &reply, noBody ? 0 : body->size(), keep);
        bool ok = sendAll(c->fd, head, noBody ? nullptr : body, fnd::steadySeconds() + options.writeSeconds);
        {
            // Taken out before the socket is closed. Otherwise stop could shut down a descriptor
            // number that has meanwhile gone to something else.
            std::lock_guard<std::mutex> g(lock);
            serving.erase(c->fd);
        }
        if (!ok || !keep || stopping)
            return closeConn(*c);
        c->lastActive = fnd::steadySeconds();
        // Back to idle, so the idle limit applies until the next request begins.
        c->requestStart = -1;
        {
            std::lock_guard<std::mutex> g(lock);
            returning.push_back(std::move(c));
        }
        // The reading thread does not watch this socket yet; without a wake it would notice only
        // when its current poll ends.
        wake();
    }

    void workLoop()
    {
        for (;;) {
            std::unique_lock<std::mutex> l(lock);
            work.wait(l, [this] { return stopping || !jobs.empty(); });
            if (stopping) {
                std::deque<std::pair<ConnPtr, ScreenRequest>> left;
                // Queued requests are not answered after a stop. They are moved out first because
                // closeConn needs the lock.
                left.swap(jobs);
                l.unlock();
                for (auto& j : left)
                    closeConn(*j.first);
                return;
            }
            auto job = std::move(jobs.front());
            jobs.pop_front();
            // Entered under the same lock in which stopping was tested: stop either finds the
            // socket in serving or has already been seen by this worker.
            serving.insert(job.first->fd);
            l.unlock();
            serve(std::move(job.first), job.second);
        }
    }
};

ScreenHttpServer::ScreenHttpServer(Options options, Handler handler)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(handler)))
{
}

// Joins the threads before m_impl, which they use by reference, is destroyed.
ScreenHttpServer::~ScreenHttpServer()
{
    stop();
}

bool ScreenHttpServer::start(const std::string& host, int port, std::string* error)
{
    Impl& m = *m_impl;
    // Starting a running server changes nothing and reports success, even if host or port differ.
    if (m.listenFd >= 0)
        return true;
    addrinfo hints{};
    // AI_NUMERICHOST rules out a name lookup, so a host name fails here instead of waiting on DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
        *error = "not a numeric address: " + host;
        return false;
    }
    int fd = socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    // The address may be taken again at once after a stop, but never shared
    // with another listener.
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bool ok = fd >= 0 && bind(fd, res->ai_addr, res->ai_addrlen) == 0 && listen(fd, 64) == 0;
    freeaddrinfo(res);
    if (!ok) {
        *error = std::string("cannot listen: ") + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // With port 0 the system picks a free one, and this is where the real number is learnt.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    m.port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                           : reinterpret_cast<sockaddr_in&>(a).sin_port);
    m.listenFd = fd;
    m.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Reset before the threads start, as an earlier stop leaves it true and they would end at
    // once.
    m.stopping = false;
    m.reader = std::thread([&m] { m.readLoop(); });
    for (int i = 0; i < std::max(1, m.options.workers); i++)
        m.workers.emplace_back([&m] { m.workLoop(); });
    return true;
}

// Ends the threads, then releases what they used. It must not be called from the handler, since a
// worker would then wait for itself.
void ScreenHttpServer::stop()
{
    Impl& m = *m_impl;
    if (m.listenFd < 0)
        return;
    {
        std::lock_guard<std::mutex> g(m.lock);
        // Set under the lock so that a worker cannot test it, miss the change and then sleep
        // through the notification below.
        m.stopping = true;
        // Replies being written end now.
        for (int fd : m.serving)
            shutdown(fd, SHUT_RDWR);
    }
    m.wake();
    m.work.notify_all();
    m.reader.join();
    for (std::thread& t : m.workers)
        t.join();
    m.workers.clear();
    // Connections that workers handed back after the reading thread had made its last round. With
    // all threads joined, the list needs no lock.
    for (auto& c : m.returning)
        m.closeConn(*c);
    m.returning.clear();
    close(m.listenFd);
    close(m.wakeFd);
    m.listenFd = m.wakeFd = -1;
}

int ScreenHttpServer::port() const
{
    return m_impl->port;
}

int ScreenHttpServer::openConnections() const
{
    // Locked because open is a plain int that both the reading thread and the workers change.
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->open;
}

uint64_t ScreenHttpServer::evictedCount() const
{
    return m_impl->evicted.load();
}

uint64_t ScreenHttpServer::timedOutCount() const
{
    return m_impl->timedOut.load();
}

} // namespace ui
