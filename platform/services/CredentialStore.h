#pragma once
// The protected store of sign-in records (tokens, expiry dates, user ids):
// one file that only the user can read (mode 0600, in a 0700 folder),
// replaced whole on every change (a new file made exclusively, then renamed
// over the old one), so a crash leaves either the old or the new records.
// A temporary a killed process left behind holds the records too: opening
// and every write (sign-outs included) remove such stale temporaries.
// A file that cannot be read or parsed reads as no records. Nothing here
// ever writes a record's content to a log.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Dates.h"
#include "foundation/Json.h"

namespace svc {

class CredentialStore {
public:
    // The application's store: Paths::library()/Credentials/credentials.json.
    static CredentialStore& shared();
    // Drops the shared store's memory; the next shared() reads the file
    // again under the current Paths root (what a relaunch sees).
    static void resetShared();

    explicit CredentialStore(std::string file);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // The record stored under name (an object of texts and dates), or null.
    fnd::Json get(const std::string& name) const;
    bool has(const std::string& name) const { return !get(name).isNull(); }
    // Stores an object under name and writes the file. False when record is
    // not an object or the file cannot be written (the change is kept in
    // memory and written by the next flush).
    bool put(const std::string& name, const fnd::Json& record);
    // False when there was no such record or the file cannot be written.
    bool remove(const std::string& name);
    // Writes the file now; false when it cannot be written.
    bool flush();
    const std::string& file() const;

    // A date as a record value, and back (nullopt for anything else).
    static fnd::Json dateValue(fnd::Date d);
    static std::optional<fnd::Date> dateOf(const fnd::Json& value);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace svc
