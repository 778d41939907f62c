#!/usr/bin/env bash
# Makes the TLS material of the tests in DIR: two test authorities and a
# server certificate signed by each for the addresses the tests serve on
# (loopback and the addresses of the network namespaces they make).
#   ca.pem                    the test authority the client is told to trust
#   server.pem, server.key    a server certificate from it
#   other-ca.pem              an authority nobody trusts
#   other-server.pem/.key     a server certificate from that one
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
names="IP:127.0.0.1,IP:127.20.0.1,IP:10.77.0.1,IP:10.77.0.2,DNS:localhost"
make_authority() { # NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" 2>/dev/null
}
make_server() { # OUT AUTHORITY
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=qiro-sim" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" -days 3650 \
    -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
make_authority ca "Qiro Test Authority"
make_server server ca
make_authority other-ca "Another Authority"
make_server other-server other-ca
# Private keys of the authorities are not needed after signing.
rm -f ca.key other-ca.key ca.srl other-ca.srl
