#pragma once
// The programme-guide band of the time-shift bar, drawn off screen: the
// programme titles with a dashed separator at each programme's start, over
// the bar's seven days. Drawing it also extracts the guide entries the bar
// uses to find the programme at a time. Like the ruler it is a renderer the
// bar uses on a worker thread and drops, never a shown view.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

// One programme of the guide: {"title", "st", "et"} with the values as the
// reply had them.
struct EpgTimeEntry {
    fnd::Json title;
    fnd::Json st;
    fnd::Json et;
    // The integer values the bar compares (a text by its leading integer,
    // anything else 0).
    int64_t start() const { return st.asInt(); }
    int64_t end() const { return et.asInt(); }
    // The title as shown.
    std::string titleText() const;
};

class EPGView {
public:
    // scale: pixels per point of the image (the screen's, read on main).
    EPGView(const ui::Rect& frame, double scale);

    // Draws the band of the guide reply (a dictionary of dictionaries of
    // dictionaries whose "program" lists the programmes; other values are
    // skipped) with x = 0 at beginTime and secondDelta points a second;
    // titles only with showText. Afterwards getEpgTimeArray() holds every
    // programme with a positive "duration", sorted by its start.
    ui::Image getImageFromEpg(const fnd::Json& guide, int beginTime, float secondDelta, bool showText);

    const std::vector<EpgTimeEntry>& getEpgTimeArray() const { return epgTimeArray; }
    void setEpgTimeArray(std::vector<EpgTimeEntry> entries) { epgTimeArray = std::move(entries); }

    float m_fSecondDelta = 0;
    ui::Image image;
    std::vector<EpgTimeEntry> epgTimeArray;

private:
    ui::Rect m_frame;
    double m_scale;
};
