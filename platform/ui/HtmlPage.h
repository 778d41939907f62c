#pragma once
// What a web view knows of a page without a script engine or a layout
// engine: its address, title, visible text, links and forms, read
// leniently from the HTML (any bytes a server sends parse to something).
// Lists are bounded so that a hostile page cannot fill memory.
#include <string>
#include <vector>

namespace ui {

struct HtmlLink {
    std::string href; // as written
    std::string url;  // resolved against the page (or its <base>)
    std::string text;
};

struct HtmlFormField {
    std::string name;
    std::string value;
    std::string type; // "text", "hidden", "password", "submit", "textarea", "select" ...
};

struct HtmlForm {
    std::string action; // resolved; the page itself when absent
    std::string method; // "GET" or "POST"
    std::vector<HtmlFormField> fields;
};

class HtmlPage {
public:
    static constexpr size_t kMaxLinks = 4096;
    static constexpr size_t kMaxForms = 256;
    static constexpr size_t kMaxFields = 256;
    static constexpr size_t kMaxTextBytes = 256 * 1024;

    HtmlPage() = default;
    static HtmlPage parse(const std::string& html, const std::string& url);

    const std::string& url() const { return m_url; }
    // The first <title>, entities decoded, white space collapsed; "" without one.
    const std::string& title() const { return m_title; }
    // The text a person would read, one line per block.
    const std::string& text() const { return m_text; }
    const std::vector<HtmlLink>& links() const { return m_links; }
    const std::vector<HtmlForm>& forms() const { return m_forms; }

    // "&amp;", "&#20013;", "&#x4E2D;" ... as characters; unknown ones stay.
    static std::string decodeEntities(const std::string& s);

private:
    std::string m_url;
    std::string m_title;
    std::string m_text;
    std::vector<HtmlLink> m_links;
    std::vector<HtmlForm> m_forms;
};

} // namespace ui
