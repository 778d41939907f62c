/*
 * Turns HTML into a title, visible text, links and forms in one forward pass, without building a
 * tree. The parser walks the bytes with a single index, gives each possible tag to readTag, and
 * sends the runs between tags to the title or the page text, and to the link that is open. Flags
 * for the open title, link, form and select decide where the next run or field belongs. Text is
 * decoded after the markup has been split off, so an entity for '<' does not start a tag. Links,
 * forms, fields and collected text have limits, and what comes beyond them is dropped.
 */
#include "ui/HtmlPage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <set>
#include <utility>

#include "net/UrlParts.h"

namespace ui {

namespace {

struct Tag {
    std::string name; // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attrs; // names lower case, values decoded
};

// The lambda takes unsigned char because tolower is undefined for negative values, which UTF-8
// bytes are where char is signed.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// With duplicates the first attribute wins. A missing attribute and one without a value both give
// "", so callers that must tell them apart, as for checked or href, pass found.
std::string attr(const Tag& t, const char* name, bool* found = nullptr)
{
    for (const auto& [n, v] : t.attrs)
        if (n == name) {
            if (found)
                *found = true;
            return v;
        }
    if (found)
        *found = false;
    return "";
}

// A tag at s[i] == '<'; the index after its '>', or npos when it is no tag.
size_t readTag(const std::string& s, size_t i, Tag* tag)
{
    size_t p = i + 1;
    if (p < s.size() && s[p] == '/') {
        tag->closing = true;
        p++;
    }
    size_t start = p;
    while (p < s.size() && (std::isalnum((unsigned char)s[p]) || s[p] == '-' || s[p] == ':'))
        p++;
    // No name after '<' means it is plain text, as in "1 < 2"; parse then keeps the character.
    if (p == start)
        return std::string::npos;
    tag->name = lower(s.substr(start, p - start));
    while (p < s.size()) {
        while (p < s.size() && (space(s[p]) || s[p] == '/'))
            p++;
        if (p >= s.size())
            return std::string::npos;
        if (s[p] == '>')
            return p + 1;
        size_t ns = p;
        // A stray '=' gives an empty name here, but it and its value are still consumed below, so
        // the loop moves on with every round.
        while (p < s.size() && !space(s[p]) && s[p] != '=' && s[p] != '>' && s[p] != '/')
            p++;
        std::string name = lower(s.substr(ns, p - ns));
        while (p < s.size() && space(s[p]))
            p++;
        std::string value;
        if (p < s.size() && s[p] == '=') {
            p++;
            while (p < s.size() && space(s[p]))
                p++;
            if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
                char q = s[p++];
                size_t end = s.find(q, p);
                // A quote that is never closed rejects the whole tag, and parse goes on just
                // behind its '<'.
                if (end == std::string::npos)
                    return std::string::npos;
                value = s.substr(p, end - p);
                p = end + 1;
            } else {
                size_t vs = p;
                // An unquoted value runs through slashes, so href=a/b keeps "a/b"; just white
                // space or '>' ends it.
                while (p < s.size() && !space(s[p]) && s[p] != '>')
                    p++;
                value = s.substr(vs, p - vs);
            }
        }
        // Attributes past the 64th are still read, since the end of the tag has to be found, but
        // not stored.
        if (!name.empty() && tag->attrs.size() < 64)
            tag->attrs.emplace_back(name, HtmlPage::decodeEntities(value));
    }
    return std::string::npos;
}

// Runs of white space as one space.
std::string collapse(const std::string& s)
{
    std::string out;
    bool pending = false;
    for (char c : s) {
        if (space(c)) {
            pending = true;
            continue;
        }
        // Leading white space is dropped and trailing white space stays as one space: "  a \n b "
        // becomes "a b ". Callers trim the result to lose that last one.
        if (pending && !out.empty())
            out.push_back(' ');
        pending = false;
        out.push_back(c);
    }
    if (pending && !out.empty())
        out.push_back(' ');
    return out;
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && space(s[a]))
        a++;
    while (b > a && space(s[b - 1]))
        b--;
    return s.substr(a, b - a);
}

void appendUtf8(std::string& out, uint32_t cp)
{
    // Zero, surrogate halves and values past the Unicode range have no valid UTF-8 form here and
    // become U+FFFD, so a numeric entity cannot put a zero byte or a broken sequence into the
    // text.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back((char)cp);
    } else if (cp < 0x800) {
        out.push_back((char)(0xC0 | (cp >> 6)));
        out.push_back((char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2026 gives 0x2, 0x00 and 0x26, written as E2 80 A6.
        out.push_back((char)(0xE0 | (cp >> 12)));
        out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (cp & 0x3F)));
    } else {
        out.push_back((char)(0xF0 | (cp >> 18)));
        out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (cp & 0x3F)));
    }
}

// Names are compared with their case, so "&AMP;" stays as written. The no-break space is not white
// space to space(), so it survives collapse and trim.
const std::pair<const char*, uint32_t> kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},      {"middot", 0xB7},  {"laquo", 0xAB},
    {"raquo", 0xBB},   {"times", 0xD7},   {"yen", 0xA5},      {"hellip", 0x2026}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D},
    {"bull", 0x2022},  {"trade", 0x2122}, {"deg", 0xB0},
};

// Both the opening and the closing tag of these put a line break into the text; the empty lines
// this makes are dropped at the end of parse.
const std::set<std::string> kBlockTags = {"br", "p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                          "table", "ul", "ol", "dd", "dt", "section", "article", "header",
                                          "footer", "nav", "hr", "blockquote", "pre"};

// Index of the closing tag `</name` at or after from (any case), or npos.
size_t findClosing(const std::string& s, size_t from, const std::string& name)
{
    std::string needle = "</" + name;
    // The comparison ignores case and stops at the string's terminating zero, so a try close to
    // the end reads no further than that.
    for (size_t p = s.find("</", from); p != std::string::npos; p = s.find("</", p + 2))
        if (strncasecmp(s.c_str() + p, needle.c_str(), needle.size()) == 0)
            return p;
    return std::string::npos;
}

} // namespace

std::string HtmlPage::decodeEntities(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        size_t semi = s.find(';', i);
        // An '&' with no ';' within 32 bytes is taken as a plain character.
        if (semi == std::string::npos || semi - i > 32) {
            out.push_back('&');
            continue;
        }
        std::string name = s.substr(i + 1, semi - i - 1);
        bool done = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits = name.substr(hex ? 2 : 1);
            // At most 8 digits are taken, so the number fits 32 bits even in hexadecimal and stoul
            // has no reason to throw; appendUtf8 then replaces values that are no character.
            if (!digits.empty() && digits.size() <= 8 &&
                std::all_of(digits.begin(), digits.end(),
                            [&](char c) { return hex ? std::isxdigit((unsigned char)c) : std::isdigit((unsigned char)c); })) {
                appendUtf8(out, (uint32_t)std::stoul(digits, nullptr, hex ? 16 : 10));
                done = true;
            }
        } else {
            for (const auto& [n, cp] : kEntities)
                if (name == n) {
                    appendUtf8(out, cp);
                    done = true;
                    break;
                }
        }
        // Just the '&' is copied and the scan goes on behind it, so an entity inside the failed
        // name is still found: "&foo&amp;" gives "&foo&".
        if (!done) {
            out.push_back('&');
            continue;
        }
        // The loop's own step then passes the ';'. Decoded output is not read again, so "&amp;lt;"
        // gives "&lt;" and not "<".
        i = semi;
    }
    return out;
}

HtmlPage HtmlPage::parse(const std::string& html, const std::string& url)
{
    HtmlPage page;
    page.m_url = url;
    std::string base = url;
    bool baseSet = false;
    bool inTitle = false, titleDone = false;
    std::string title;
    std::string text;
    std::string linkText;
    bool inLink = false;
    HtmlLink link;
    // An index and not a pointer, because adding a form may move the vector's elements; -1 means
    // outside a form.
    int form = -1;
    bool inSelect = false;
    HtmlFormField select;
    std::string firstOption, chosenOption;
    bool optionChosen = false;
    auto addText = [&](const std::string& run) {
        // The third argument is the room left, and 0 once the buffer is full. With 262100 of
        // 262144 bytes used, a run of 100 adds 44. Title text stays out of the page text.
        if (inTitle)
            title.append(run, 0, kMaxTextBytes - std::min(kMaxTextBytes, title.size()));
        else
            text.append(run, 0, kMaxTextBytes - std::min(kMaxTextBytes, text.size()));
        if (inLink)
            linkText.append(run, 0, kMaxTextBytes - std::min(kMaxTextBytes, linkText.size()));
    };
    // Fields outside a form, without a name, or past the limit of the open form are dropped here,
    // so the callers below need no checks.
    auto addField = [&](HtmlFormField f) {
        if (form >= 0 && !f.name.empty() && page.m_forms[(size_t)form].fields.size() < kMaxFields)
            page.m_forms[(size_t)form].fields.push_back(std::move(f));
    };

    size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            size_t end = html.find('<', i);
            end = end == std::string::npos ? html.size() : end;
            addText(html.substr(i, end - i));
            i = end;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            size_t end = html.find("-->", i + 4);
            // A comment that never closes swallows the rest of the page.
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        if (html.compare(i, 2, "<!") == 0 || html.compare(i, 2, "<?") == 0) {
            size_t end = html.find('>', i);
            i = end == std::string::npos ? html.size() : end + 1;
            continue;
        }
        Tag tag;
        size_t after = readTag(html, i, &tag);
        if (after == std::string::npos) {
            addText("<");
            // Moving on by one character guarantees progress and lets the rest of the failed tag
            // be read as text.
            i++;
            continue;
        }
        i = after;
        const std::string& n = tag.name;
        if (kBlockTags.count(n))
            addText("\n");
        if (tag.closing) {
            if (n == "title" && inTitle) {
                inTitle = false;
                // A later title is then not taken as one, and its text goes to the page text.
                titleDone = true;
            } else if (n == "a" && inLink) {
                inLink = false;
                link.text = trim(collapse(decodeEntities(linkText)));
                if (page.m_links.size() < kMaxLinks)
                    page.m_links.push_back(link);
            } else if (n == "form") {
                form = -1;
            } else if (n == "select" && inSelect) {
                inSelect = false;
                // The value is settled at the closing tag because a selected option may come after
                // others; with none marked, the first counts.
                select.value = optionChosen ? chosenOption : firstOption;
                addField(select);
            }
            continue;
        }
        // The content of these is raw: tags in it are not read, so a script that writes "<a>" adds
        // no link. Script and style content is dropped, and without a closing tag the rest of the
        // page belongs to the element.
        if (n == "script" || n == "style" || n == "textarea") {
            size_t close = findClosing(html, i, n);
            std::string raw = html.substr(i, (close == std::string::npos ? html.size() : close) - i);
            if (n == "textarea")
                addField(HtmlFormField{attr(tag, "name"), decodeEntities(raw), "textarea"});
            size_t end = close == std::string::npos ? std::string::npos : html.find('>', close);
            i = end == std::string::npos ? html.size() : end + 1;
            continue;
        }
        if (n == "title" && !titleDone) {
            inTitle = true;
        } else if (n == "base" && !baseSet) {
            bool has = false;
            std::string href = attr(tag, "href", &has);
            if (has) {
                // The first base with an href counts, and it is itself resolved against the page
                // address. Links and forms that came before it keep the address they were resolved
                // with.
                base = net::resolveUrl(url, href);
                baseSet = true;
            }
        } else if (n == "a") {
            bool has = false;
            std::string href = attr(tag, "href", &has);
            // An <a> without href, such as a named anchor, leaves a link that is open as it is.
            if (has) {
                if (inLink && page.m_links.size() < kMaxLinks) // an <a> left open ends at the next
                    page.m_links.push_back(link);
                inLink = true;
                linkText.clear();
                link = HtmlLink{href, net::resolveUrl(base, href), ""};
            }
        } else if (n == "form") {
            if (page.m_forms.size() < kMaxForms) {
                bool has = false;
                std::string action = attr(tag, "action", &has);
                HtmlForm f;
                // A missing or blank action means the page's own address, even when a base is set.
                f.action = has && !trim(action).empty() ? net::resolveUrl(base, action) : url;
                f.method = lower(attr(tag, "method")) == "post" ? "POST" : "GET";
                page.m_forms.push_back(std::move(f));
                form = (int)page.m_forms.size() - 1;
            }
        } else if (n == "input") {
            std::string type = lower(attr(tag, "type"));
            if (type.empty())
                type = "text";
            bool checked = false;
            // Called for the found flag alone, since checked usually has no value.
            attr(tag, "checked", &checked);
            // Buttons, files and unticked boxes are left out, so the fields are those a form would
            // send without a button being pressed.
            bool skip = type == "submit" || type == "button" || type == "image" || type == "reset" ||
                        type == "file" || ((type == "checkbox" || type == "radio") && !checked);
            if (!skip) {
                bool hasValue = false;
                std::string value = attr(tag, "value", &hasValue);
                // A ticked box without a value is sent as "on", as browsers do.
                if (!hasValue && (type == "checkbox" || type == "radio"))
                    value = "on";
                addField(HtmlFormField{attr(tag, "name"), value, type});
            }
        } else if (n == "select") {
            inSelect = true;
            select = HtmlFormField{attr(tag, "name"), "", "select"};
            firstOption.clear();
            chosenOption.clear();
            optionChosen = false;
        } else if (n == "option" && inSelect) {
            bool hasValue = false, selected = false;
            std::string value = attr(tag, "value", &hasValue);
            attr(tag, "selected", &selected);
            if (!hasValue) {
                // Without a value the option's text up to the next '<' stands in for it. The index
                // does not move, so the same text also reaches the page text.
                size_t end = html.find('<', i);
                value = trim(collapse(decodeEntities(html.substr(i, (end == std::string::npos ? html.size() : end) - i))));
            }
            if (firstOption.empty())
                firstOption = value;
            if (selected && !optionChosen) {
                chosenOption = value;
                optionChosen = true;
            }
        }
    }

    // Decoding comes before collapsing so that an encoded line break, "&#10;", turns into a space
    // like a typed one.
    page.m_title = trim(collapse(decodeEntities(title)));
    // One line per block, spaces collapsed, empty lines dropped.
    std::string lines;
    size_t start = 0;
    // The bound includes the end so that a text finishing in a line break gets its last, empty
    // round; the break below ends the loop.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = trim(collapse(decodeEntities(text.substr(start, (nl == std::string::npos ? text.size() : nl) - start))));
        if (!line.empty()) {
            if (!lines.empty())
                lines.push_back('\n');
            lines += line;
        }
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    page.m_text = std::move(lines);
    return page;
}

} // namespace ui
