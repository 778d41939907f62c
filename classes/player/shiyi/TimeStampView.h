#pragma once
// The time ruler of the time-shift bar, drawn off screen for one zoom
// style: tick marks with hour, minute and date labels over the bar's seven
// days. The bar makes one with the frame of the image view it fills, asks
// it for the image on a worker thread and drops it; it is never shown, so
// it is a plain renderer rather than a view (views live on the main loop).
// The picture is a display list (ui::Canvas): only the part on screen ever
// becomes pixels.
#include <map>
#include <string>

#include "ui/Canvas.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

class TimeStampView {
public:
    // Zoom styles.
    static constexpr int kStyleDay = 0;
    static constexpr int kStyleHour = 1;
    static constexpr int kStyleMinute = 2;

    // scale: pixels per point of the image (the screen's, read on main).
    TimeStampView(const ui::Rect& frame, double scale);

    void setDayCount(int days, int beginTime);
    void setMinorTickDistance(float distance, int perMajorTick);
    // Draws the ruler of that style over the whole frame.
    ui::Image getImageFromStyle(int style);

    // The drawing steps.
    void drawTicksWithContext(ui::Canvas& ctx, ui::Point at);
    bool isMajorTick(int x) const;
    void drawMajorTickWithContext(ui::Canvas& ctx, ui::Point at, const ui::Color& color, float width, float length);
    void drawMinorTickWithContext(ui::Canvas& ctx, ui::Point at, const ui::Color& color, float width, float length);
    void drawLabelWithContext(ui::Canvas& ctx, ui::Point at, const std::string& text, const ui::Color& fillColor,
                              const ui::Color& strokeColor);

    float minorTickDistance = 0;
    int minorTicksPerMajorTick = 1;
    int iDayCount = 0;
    int iIndexMajorTick = 0;
    int iIndexMinorTick = 0;
    int m_iBeginUnixTime = 0;
    ui::Color labelStrokeColor = ui::Color::black();
    float labelStrokeWidth = 1;
    ui::Color labelFillColor = ui::Color::whiteColor();
    ui::Font labelFont = ui::Font::named("Arial", 13);
    ui::Color minorTickColor = ui::Color::white(0.5);
    float minorTickLength;
    float minorTickWidth = 1;
    ui::Color majorTickColor = ui::Color::whiteColor();
    float majorTickLength;
    float majorTickWidth = 1;
    int m_Style = kStyleDay;
    ui::Image image;

private:
    // Labels repeat (24 hours, five minute marks, eight dates): each text
    // is measured once.
    ui::Size measured(const std::string& text);

    ui::Rect m_frame;
    double m_scale;
    std::map<std::string, ui::Size> m_sizes;
};
