/*
 * Draws a stretch of programme guide into an off-screen image and, in the same pass, collects its
 * programmes into a list sorted by start. Times become places through one points-per-second
 * factor. Both results are kept on the object, and the new list replaces the earlier one only at
 * the end.
 */
#include "EPGView.h"

#include <algorithm>
#include <map>

#include "foundation/Format.h"
#include "ui/Canvas.h"

std::string EpgTimeEntry::titleText() const
{
    return fnd::format("%@", title);
}

EPGView::EPGView(const ui::Rect& frame, double scale) : m_frame(frame), m_scale(scale) {}

ui::Image EPGView::getImageFromEpg(const fnd::Json& guide, int beginTime, float secondDelta, bool showText)
{
    m_fSecondDelta = secondDelta;
    const double H = m_frame.height();
    ui::Canvas ctx(m_frame.size, m_scale);
    ctx.setLineWidth(1);
    const ui::Font font = ui::Font::named("Arial", 13);

    std::vector<EpgTimeEntry> entries;
    // A week of guide repeats its titles: each is measured once.
    std::map<std::string, double> heights;
    // Levels that are not dictionaries hold no programmes: they are skipped.
    for (const auto& [channel, days] : guide.members()) {
        for (const auto& [day, list] : days.members()) {
            for (const fnd::Json& p : list["program"].items()) {
                if (!p.isObject())
                    continue;
                const int64_t duration = p["duration"].asInt();
                // A programme without a positive length has no width to draw, so it is neither
                // drawn nor listed.
                if (duration <= 0)
                    continue;
                // At 0.01 points a second, a programme that starts 3600 seconds after beginTime
                // and lasts 1800 sits at x = 36 and is 18 wide, enough for a title. An earlier
                // start than beginTime gives a negative x.
                const double x = (double)(p["st"].asInt() - beginTime) * secondDelta;
                const double width = (double)duration * secondDelta;
                EpgTimeEntry e{p["t"], p["st"], p["et"]};
                // The separator belongs to this branch too: a narrow programme gets neither title
                // nor line, yet is still listed below.
                if (showText && width > 15) {
                    const std::string title = e.titleText();
                    auto known = heights.find(title);
                    if (known == heights.end())
                        known = heights.emplace(title, ui::Canvas::measureText(title, font).height).first;
                    const double th = known->second;
                    const ui::Color fill = ui::Color::rgba(0.8, 0.8, 0.8);
                    ctx.setFillColor(fill);
                    ctx.drawText(title, ui::Rect(x + 2, (H - th) / 2, width - 4, th), font, fill,
                                 ui::TextAlignment::Left, ui::LineBreakMode::TruncateTail);
                    ctx.setStrokeColor(ui::Color::rgba(0.6, 0.6, 0.6, 0.9));
                    ctx.setLineWidth(1);
                    ctx.setDash({2, 2}, 0);
                    ctx.strokeLine(ui::Point(x - 1, 0), ui::Point(x - 1, H));
                }
                entries.push_back(std::move(e));
            }
        }
    }
    image = ctx.image();
    // By the start's integer value: a reply may mix numbers and texts.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const EpgTimeEntry& a, const EpgTimeEntry& b) { return a.start() < b.start(); });
    // Entries with equal starts keep the order of the walk, since the sort is stable.
    epgTimeArray = std::move(entries);
    return image;
}
