/*
 * Resource lookups are answered from a folder that is worked out again on each call, with parsed
 * string tables and Info.json documents cached by full path. A table or document is read and
 * parsed on its first lookup, under the lock that guards both caches, and then kept until reload()
 * empties them. Image and plain path lookups bypass the caches and ask the file system each time.
 * String tables go through a small tokenizer that keeps whatever it parsed before the first syntax
 * error.
 */
#include "foundation/Bundle.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/Paths.h"

namespace fnd {

namespace {

bool readFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    // For an empty file this insertion sets the stream's fail bit, but str() is still "", so the
    // result is success with empty text. *out is left untouched only when the file cannot be
    // opened.
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Appends a code point as one to four bytes, the lead byte telling the length. 0x4E2D takes the
// three-byte branch: 0xE0|4, 0x80|0x38, 0x80|0x2D, which is E4 B8 AD.
void appendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// A cursor over the text that parseStringsTable drives token by token. m_i never passes
// m_t.size(); skip() relies on that, since compare() throws for a start beyond the end.
class StringsReader {
public:
    explicit StringsReader(const std::string& t) : m_t(t)
    {
        // A UTF-8 byte-order mark is not part of the first key.
        if (m_t.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_i = 3;
    }

    bool done()
    {
        // Skipping first makes trailing blanks and comments count as the end, not as a broken
        // entry.
        skip();
        return m_i >= m_t.size();
    }

    // One token: a quoted text or a bare word.
    bool token(std::string& out)
    {
        skip();
        out.clear();
        if (m_i >= m_t.size())
            return false;
        if (m_t[m_i] != '"') {
            size_t start = m_i;
            while (m_i < m_t.size() && (isalnum((unsigned char)m_t[m_i]) || strchr("_.$:/-", m_t[m_i])))
                ++m_i;
            out = m_t.substr(start, m_i - start);
            return !out.empty();
        }
        ++m_i;
        while (m_i < m_t.size() && m_t[m_i] != '"') {
            char c = m_t[m_i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_t.size())
                return false;
            char e = m_t[m_i++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'U':
            case 'u': {
                unsigned cp = 0;
                int n = 0;
                // Takes one to four hex digits and stops at the first other character, so "\U41"
                // followed by a quote gives 'A'. No digit at all is a syntax error.
                while (n < 4 && m_i < m_t.size() && isxdigit((unsigned char)m_t[m_i])) {
                    cp = cp * 16 + (unsigned)(isdigit((unsigned char)m_t[m_i]) ? m_t[m_i] - '0'
                                                                                : (tolower(m_t[m_i]) - 'a' + 10));
                    ++m_i;
                    ++n;
                }
                if (n == 0)
                    return false;
                appendUtf8(out, cp);
                break;
            }
            default:
                out += e; // \" \\ \' and any other escaped character
            }
        }
        // The text ended before the closing quote, so the token fails and its entry is dropped.
        if (m_i >= m_t.size())
            return false;
        ++m_i;
        return true;
    }

    // Consumes c only on a match; otherwise just blanks and comments are passed, so the caller can
    // try another character.
    bool expect(char c)
    {
        skip();
        if (m_i < m_t.size() && m_t[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }

private:
    void skip()
    {
        for (;;) {
            while (m_i < m_t.size() && isspace((unsigned char)m_t[m_i]))
                ++m_i;
            if (m_t.compare(m_i, 2, "/*") == 0) {
                size_t end = m_t.find("*/", m_i + 2);
                m_i = end == std::string::npos ? m_t.size() : end + 2;
            } else if (m_t.compare(m_i, 2, "//") == 0) {
                size_t end = m_t.find('\n', m_i);
                m_i = end == std::string::npos ? m_t.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // A reference, not a copy: the text must outlive the reader.
    const std::string& m_t;
    size_t m_i = 0;
};

} // namespace

// An entry is stored only once its ';' is seen, and a repeated key keeps the last text. From `a =
// "1"; b; c "2"; d = "4";` the result is a=1 and b=b: the missing '=' after c ends the parse, so d
// is lost too.
std::map<std::string, std::string> parseStringsTable(const std::string& text)
{
    std::map<std::string, std::string> out;
    StringsReader r(text);
    while (!r.done()) {
        std::string key, value;
        if (!r.token(key))
            break;
        if (r.expect(';')) { // "key"; stands for "key" = "key";
            out[key] = key;
            continue;
        }
        if (!r.expect('=') || !r.token(value) || !r.expect(';'))
            break;
        out[key] = value;
    }
    return out;
}

struct Bundle::Impl {
    std::string folder; // empty: follow Paths::bundle()
    mutable std::mutex lock;
    mutable std::map<std::string, std::map<std::string, std::string>> tables; // by file path
    mutable std::map<std::string, Json> infos;                                // by file path
};

Bundle& Bundle::main()
{
    // Never deleted, so references to it stay usable while other statics are destroyed at exit.
    static Bundle* b = new Bundle("");
    return *b;
}

Bundle::Bundle(std::string folder) : m_impl(std::make_unique<Impl>())
{
    m_impl->folder = std::move(folder);
}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
Bundle::~Bundle() = default;

std::string Bundle::resourcePath() const
{
    return m_impl->folder.empty() ? Paths::bundle() : m_impl->folder;
}

std::string Bundle::pathFor(const std::string& name) const
{
    std::string p = resourcePath() + "/" + name;
    return isFile(p) ? p : "";
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const
{
    std::string path = resourcePath() + "/" + table + ".strings";
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto it = m_impl->tables.find(path);
    if (it == m_impl->tables.end()) {
        std::string text;
        std::map<std::string, std::string> entries;
        // A missing or unreadable table is cached as an empty one, so a file that appears later is
        // not seen until reload().
        if (readFile(path, &text))
            entries = parseStringsTable(text);
        it = m_impl->tables.emplace(path, std::move(entries)).first;
    }
    auto e = it->second.find(key);
    // An entry whose text is empty is returned as it is; the fallback is only for absent keys.
    if (e != it->second.end())
        return e->second;
    return value.empty() ? key : value;
}

std::optional<Bundle::ImageFile> Bundle::image(const std::string& name, double screenScale) const
{
    std::string plain = resourcePath() + "/" + name;
    // Only a scale of exactly 2 looks for the doubled file; any other, such as 3, gets the plain
    // one with scale 1.
    if (screenScale == 2.0) {
        size_t slash = name.rfind('/');
        size_t dot = name.rfind('.');
        std::string doubled = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                                  ? name + "@2x"
                                  : name.substr(0, dot) + "@2x" + name.substr(dot);
        std::string p = resourcePath() + "/" + doubled;
        if (isFile(p))
            return ImageFile{p, 2.0};
    }
    if (isFile(plain))
        return ImageFile{plain, 1.0};
    return std::nullopt;
}

Json Bundle::info(const std::string& key) const
{
    std::string path = resourcePath() + "/Info.json";
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto it = m_impl->infos.find(path);
    if (it == m_impl->infos.end()) {
        std::string text;
        Json doc;
        if (readFile(path, &text))
            doc = Json::parse(text).value_or(Json());
        it = m_impl->infos.emplace(path, std::move(doc)).first;
    }
    // The result is built before the lock is released, so a later reload() cannot pull it away.
    return it->second[key];
}

void Bundle::reload()
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->tables.clear();
    m_impl->infos.clear();
}

} // namespace fnd
