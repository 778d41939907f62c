/*
 * Turns the JSON body a browser sends into a list of ScreenEvent values, or into a reason for
 * refusing it. parseScreenEvents checks the envelope and the batch size, then gives each element
 * to parseOne, which chooses by "type" and reads fields through number and text. Those two report
 * a missing or mistyped field without throwing, so errors travel as a false result and a message.
 * The batch is all or nothing: one refused event empties the list.
 */
#include "ScreenEvents.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ui {

namespace {

using json = nlohmann::json;

// Strings holding digits are not converted, and a value exactly at the limit passes. *out is
// written only on success.
bool number(const json& e, const char* key, double limit, double* out)
{
    auto it = e.find(key);
    if (it == e.end() || !it->is_number())
        return false;
    double v = it->get<double>();
    if (!std::isfinite(v) || std::fabs(v) > limit)
        return false;
    *out = v;
    return true;
}

// A missing field and one that is not a string both read as "", which then fails the caller's
// comparison with its known words.
std::string text(const json& e, const char* key)
{
    auto it = e.find(key);
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Well-formed UTF-8 without control characters (a typed line break is a
// Return of its own).
bool printable(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character.
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The last continuation byte has to lie inside the string, so a character cut off at the
        // end is refused before anything past it is read.
        if (more < 0 || i + (size_t)more >= s.size())
            return false;
        // Keeps the payload bits of the lead byte: for 0xE2 with two more bytes the mask is 0x0F,
        // leaving 2. The bytes 0x82 and 0xAC then make it 0x82 and at last 0x20AC, the euro sign.
        uint32_t cp = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; k++) {
            if (((unsigned char)s[i + (size_t)k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | ((unsigned char)s[i + (size_t)k] & 0x3F);
        }
        // The smallest code point each length may carry. The bytes C0 AF decode to 0x2F, which is
        // below 0x80 and so refused as an overlong form. Surrogate halves are refused here too.
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Covers DEL and the controls 0x80 to 0x9F as well as those below the space.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            return false;
        i += (size_t)more + 1;
    }
    return true;
}

// Fills *ev as it goes, so after a false result it may be half set; the caller throws it away
// then.
bool parseOne(const json& e, ScreenEvent* ev, std::string* error)
{
    if (!e.is_object()) {
        *error = "an event is not an object";
        return false;
    }
    std::string type = text(e, "type");
    // Shared by touch and wheel; the message names whichever type called it.
    auto at = [&]() {
        if (!number(e, "x", kScreenMaxCoordinate, &ev->at.x) || !number(e, "y", kScreenMaxCoordinate, &ev->at.y)) {
            *error = type + " needs finite x and y";
            return false;
        }
        return true;
    };
    if (type == "touch") {
        static const std::pair<const char*, ScreenEvent::Kind> phases[] = {
            {"down", ScreenEvent::Kind::TouchDown},
            {"move", ScreenEvent::Kind::TouchMove},
            {"up", ScreenEvent::Kind::TouchUp},
            {"cancel", ScreenEvent::Kind::TouchCancel}};
        std::string phase = text(e, "phase");
        for (const auto& [name, kind] : phases)
            if (phase == name) {
                // The kind is settled before the coordinates are read, since all four phases need
                // the same point.
                ev->kind = kind;
                return at();
            }
        *error = "touch phase \"" + phase + "\" is not down, move, up or cancel";
        return false;
    }
    if (type == "wheel") {
        ev->kind = ScreenEvent::Kind::Wheel;
        if (!at())
            return false;
        if (!number(e, "dx", kScreenMaxCoordinate, &ev->delta.x) ||
            !number(e, "dy", kScreenMaxCoordinate, &ev->delta.y)) {
            *error = "wheel needs finite dx and dy";
            return false;
        }
        return true;
    }
    if (type == "text") {
        ev->kind = ScreenEvent::Kind::Text;
        ev->text = text(e, "text");
        // The limit counts bytes, not characters: of a three-byte character, 341 fit into 1024.
        // Size is tested before printable, so the scan stays short.
        if (ev->text.empty() || ev->text.size() > kScreenMaxTextBytes || !printable(ev->text)) {
            *error = "text must be 1.." + std::to_string(kScreenMaxTextBytes) + " bytes of printable UTF-8";
            return false;
        }
        return true;
    }
    if (type == "key") {
        std::string key = text(e, "key");
        if (key == "Backspace")
            ev->kind = ScreenEvent::Kind::Backspace;
        else if (key == "Enter")
            ev->kind = ScreenEvent::Kind::Return;
        else {
            *error = "key \"" + key + "\" is not Backspace or Enter";
            return false;
        }
        return true;
    }
    if (type == "rotate") {
        // Only these three holds can be asked for; an upside-down portrait gets the error below.
        static const std::pair<const char*, fnd::Orientation> holds[] = {
            {"portrait", fnd::Orientation::Portrait},
            {"landscape-left", fnd::Orientation::LandscapeLeft},
            {"landscape-right", fnd::Orientation::LandscapeRight}};
        std::string to = text(e, "to");
        for (const auto& [name, o] : holds)
            if (to == name) {
                ev->kind = ScreenEvent::Kind::Rotate;
                ev->orientation = o;
                return true;
            }
        *error = "rotate to \"" + to + "\" is not portrait, landscape-left or landscape-right";
        return false;
    }
    if (type == "app") {
        std::string to = text(e, "to");
        if (to == "background")
            ev->kind = ScreenEvent::Kind::Background;
        else if (to == "foreground")
            ev->kind = ScreenEvent::Kind::Foreground;
        else {
            *error = "app to \"" + to + "\" is not background or foreground";
            return false;
        }
        return true;
    }
    if (type == "screen") {
        std::string what = text(e, "to");
        if (what == "plug")
            ev->kind = ScreenEvent::Kind::PlugScreen;
        else if (what == "unplug")
            ev->kind = ScreenEvent::Kind::UnplugScreen;
        else {
            *error = "screen to \"" + what + "\" is not plug or unplug";
            return false;
        }
        return true;
    }
    *error = "event type \"" + type + "\" is unknown";
    return false;
}

} // namespace

bool parseScreenEvents(const std::string& body, std::vector<ScreenEvent>* out, std::string* error)
{
    out->clear();
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // catches.
    json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *error = "the body is not a JSON object";
        return false;
    }
    auto events = doc.find("events");
    if (events == doc.end() || !events->is_array()) {
        *error = "no \"events\" array";
        return false;
    }
    // Counted before any element is converted, so an oversized batch costs no further work. An
    // empty array is accepted and gives no events.
    if (events->size() > kScreenMaxEvents) {
        *error = "more than " + std::to_string(kScreenMaxEvents) + " events";
        return false;
    }
    for (const json& e : *events) {
        ScreenEvent ev;
        // parseOne has set *error already. The events gathered so far are dropped, so a caller
        // never acts on the first part of a bad batch.
        if (!parseOne(e, &ev, error)) {
            out->clear();
            return false;
        }
        out->push_back(std::move(ev));
    }
    return true;
}

} // namespace ui
