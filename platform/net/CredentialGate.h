#pragma once
// Where a secret (password, token, client secret, code, session cookie) may
// go: only over https, or to this machine. One judgement for the whole
// application, so that no sender decides by the look of a name.
#include <cstdint>
#include <optional>
#include <string>

namespace net {

// The IPv4 address (host order) a host written as a literal stands for: the
// dotted, shortened, decimal, octal and hexadecimal forms the resolver takes
// without asking anyone, and an IPv4 address mapped into IPv6
// ("::ffff:a.b.c.d").
// nullopt for a name, however it begins.
std::optional<uint32_t> literalIPv4(const std::string& host);
// Whether host is this machine: a literal address in 127.0.0.0/8, "::1" (a
// URL's "[::1]", brackets removed or not), or exactly "localhost". A name
// that merely begins with "127." can point anywhere.
bool isLoopbackHost(const std::string& host);
// Whether a secret may be sent to url: https, or http to this machine.
bool mayCarryCredentials(const std::string& url);
// Whether a redirect from `from` to `to` may be followed by a request that,
// on the next hop, still carries a body or credentials: never from https to
// plain http, and a body goes to another host only over https.
bool mayFollowRedirect(const std::string& from, const std::string& to, bool carriesBody, bool carriesCredentials);

} // namespace net
