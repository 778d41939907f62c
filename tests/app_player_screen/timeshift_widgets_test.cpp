// The time-shift bar's parts on their own: the device clock in local
// fields, the ruler of each zoom style and the guide band as display lists
// (tick places, labels, titles) and pictures, the slider with its time
// label, popover and tap-to-seek, and the addresses and texts the bar
// builds and reads.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "EPGView.h"
#include "LocalNowTime.h"
#include "PlayerScreenTest.h"
#include "PopoverSlider.h"
#include "TimeShiftAddresses.h"
#include "TimeStampView.h"
#include "UISlider_touch.h"
#include "foundation/Format.h"
#include "ui/Canvas.h"

namespace {

// 2026-12-13 14:45:00 in Asia/Shanghai, and that week's first midnight.
constexpr int kShanghaiNow = 1797144300;
// kShanghaiNow is 571500 s later: six days (518400 s) and 14 h 45 min (53100 s). The week
// therefore starts on 7 December.
constexpr int kShanghaiBegin = 1796572800;
constexpr double kRulerHeight = 75;

// A stroke's x, its upper end and its length downwards, in points.
struct Tick {
    double x, top, length;
};

// The vertical strokes of a ruler (ticks), left to right.
std::vector<Tick> ticksOf(const ui::Drawing& d)
{
    // Nothing is sorted here: the order is the order of drawing, and the tests that index ticks
    // rely on the ruler drawing from the left. Strokes whose ends differ in x, such as horizontal
    // lines, are left out.
    std::vector<Tick> out;
    for (const ui::Drawing::Op& op : d.ops())
        if (op.kind == ui::Drawing::Kind::Line && op.points[0].x == op.points[1].x)
            out.push_back({op.points[0].x, op.points[0].y, op.points[1].y - op.points[0].y});
    return out;
}

// A drawn text with the rectangle it was laid out in and its colour, copied out of the drawing.
struct Text {
    std::string text;
    ui::Rect rect;
    ui::Color color;
};

std::vector<Text> textsOf(const ui::Drawing& d)
{
    std::vector<Text> out;
    for (const ui::Drawing::Op& op : d.ops())
        if (op.kind == ui::Drawing::Kind::Text) {
            const auto& t = std::get<ui::Drawing::TextOp>(op.payload);
            out.push_back({t.text, op.rect, t.color});
        }
    return out;
}

// Finds the first text that matches exactly, so "01:00" is the first day's. The pointer leads into
// the caller's vector, which must outlive it; no match gives null.
const Text* textAt(const std::vector<Text>& texts, const std::string& text)
{
    for (const Text& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

// Draws a ruler as a display list at scale 2. The distance is in points from one tick to the next,
// and perMajor is the number of those steps from one major tick to the next.
ui::Image ruler(int style, double width, float minor, int perMajor, int begin = kShanghaiBegin)
{
    TimeStampView r(ui::Rect(0, 0, width, kRulerHeight), 2);
    // The days and the tick distance are set before the image is asked for. A count of 6 covers
    // seven days, from the 7th to the closing midnight of the 14th.
    r.setDayCount(6, begin);
    r.setMinorTickDistance(minor, perMajor);
    return r.getImageFromStyle(style);
}

// Reads a guide document from the source tree. Text that does not parse fails the test but still
// returns an empty Json, so the caller goes on.
fnd::Json simDocument(const std::string& path)
{
    std::ifstream in(std::string(QIRO_SOURCE_DIR) + "/tools/sim/data" + path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = fnd::Json::parse(ss.str());
    EXPECT_TRUE(doc.has_value()) << path;
    return doc.value_or(fnd::Json());
}

// Part of a drawing as pixels, written for a person.
void writePart(const ui::Image& image, const ui::Rect& part, const std::string& name)
{
    // Just the wanted part becomes pixels, at two per point; the minute ruler as a whole is 45361
    // points wide.
    ui::Image px = image.drawing()->rasterize(part, 2);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_FALSE(px.isNull()) << name;
    auto bg = std::make_shared<ui::View>(ui::Rect(ui::Point(0, 0), part.size));
    // The drawings have no background of their own above the ticks, so a dark one is put behind
    // them to make white strokes and labels readable.
    bg->setBackgroundColor(ui::Color::rgba(0.08, 0.08, 0.1));
    auto iv = std::make_shared<ui::ImageView>(px);
    iv->setFrame(bg->bounds());
    bg->addSubview(iv);
    EXPECT_TRUE(ui::render(*bg, 2).writePng(qtest::artefactPath("timeshift", name)));
}

} // namespace

class TimeShiftWidgetsTest : public PlayerScreenTest {};

TEST_F(TimeShiftWidgetsTest, TheLocalClockReadsTheDevicesZone)
{
    struct Case {
        const char* zone;
        int when;
        // The weekday counts from 1 for Sunday; 13 December and 1 November 2026 are both Sundays.
        int year, month, day, hour, minute, second, weekday;
        // Hours, minutes and seconds are padded to two digits, which 21:05:09 and 06:45:00 check.
        const char* hhmmss;
    } cases[] = {
        {"Asia/Shanghai", kShanghaiNow, 2026, 12, 13, 14, 45, 0, 1, "14:45:00"},
        {"Asia/Shanghai", 1797167109, 2026, 12, 13, 21, 5, 9, 1, "21:05:09"},
        {"UTC", kShanghaiNow, 2026, 12, 13, 6, 45, 0, 1, "06:45:00"},
        // New York the day after its clocks went back (1 Nov 2026, 2:00).
        {"America/New_York", 1793505600, 2026, 11, 1, 0, 0, 0, 1, "00:00:00"},
        {"America/New_York", 1793592000, 2026, 11, 1, 23, 0, 0, 1, "23:00:00"},
        // A midnight plus 86 400 s is not the next midnight on that day.
        {"America/New_York", 1793505600 + 86400, 2026, 11, 1, 23, 0, 0, 1, "23:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.when));
        // The zone is set before the fields are read: the same second is 14:45 in Shanghai and
        // 06:45 in UTC.
        ASSERT_TRUE(fnd::setDeviceTimeZone(c.zone));
        const LocalNowTime t(c.when);
        EXPECT_EQ(std::vector<int>({t.Year, t.Month, t.Day, t.Hour, t.Minutes, t.Second, t.Weekday}),
                  std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday}));
        EXPECT_EQ(LocalNowTime::coverUnixtime2HHmm(c.when), c.hhmmss);
    }
    // The device clock in whole seconds.
    m_clock->advance(1797144300.75 - fnd::currentClock().wallTime());
    // The clock stands at .75 of a second, so rounding would give 1797144301; the fraction has to
    // be cut.
    EXPECT_EQ(LocalNowTime::getUnixTimeStamp(), 1797144300);
}

TEST_F(TimeShiftWidgetsTest, TheRulerOfEachStyleHasItsTicksAndLabels)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    const double H = kRulerHeight;
    struct Case {
        int style;
        double width;
        float minor;
        int perMajor;
        // Both ends count. The minute ruler has 45360 / 9 + 1 = 5041 ticks, 45360 / 270 + 1 = 169
        // of them major; the hour ruler has 12096 / 12 + 1 = 1009 and again 169, one for each hour
        // of seven days and the closing one.
        size_t ticks, majors;
        double lastMajor;
        // Null for the day ruler, whose round ends before this is read.
        const char* lastLabel; // at the last major tick
    } cases[] = {
        {TimeStampView::kStyleMinute, 45361, 9, 30, 5041, 169, 45360, "12月14日"},
        {TimeStampView::kStyleHour, 12097, 12, 6, 1009, 169, 12096, "12月14日"},
        {TimeStampView::kStyleDay, 566, (568 - 3) / 7.0f, 1, 8, 8, 560, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ui::Image img = ruler(c.style, c.width, c.minor, c.perMajor);
        ASSERT_NE(img.drawing(), nullptr);
        EXPECT_EQ(img.size(), ui::Size(c.width, H));
        EXPECT_EQ(img.scale(), 2);
        const std::vector<Tick> ticks = ticksOf(*img.drawing());
        ASSERT_EQ(ticks.size(), c.ticks);
        // Major ticks are told apart by their upper end at 0.39 H, about 29.25 points; they are
        // 28.5 long. The comparison is exact, so a change in how the ruler works out that height
        // empties this list.
        std::vector<double> majors;
        for (const Tick& t : ticks)
            if (t.top == 0.39 * H) {
                EXPECT_DOUBLE_EQ(t.length, 0.38 * H);
                majors.push_back(t.x);
            }
        ASSERT_EQ(majors.size(), c.majors);
        EXPECT_EQ(majors.back(), c.lastMajor);
        const std::vector<Text> texts = textsOf(*img.drawing());
        for (const Text& t : texts) {
            // The day ruler is left out because its dates start at their ticks, the first of them
            // at 0.
            if (c.style != TimeStampView::kStyleDay) {
                EXPECT_GE(t.rect.x(), 1) << t.text << ": no centred label starts left of 1";
            }
        }

        if (c.style == TimeStampView::kStyleDay) {
            // A tick a day, each (W - 3) / 7 truncated apart; the last day's
            // closing tick has no date.
            EXPECT_EQ(majors, std::vector<double>({0, 80, 160, 240, 320, 400, 480, 560}));
            // Eight ticks but seven dates, the 7th to the 13th.
            ASSERT_EQ(texts.size(), 7u);
            for (int k = 0; k < 7; k++) {
                EXPECT_EQ(texts[k].text, fnd::format("12月%02d日", 7 + k));
                EXPECT_EQ(texts[k].rect.x(), majors[k]) << "a day's date starts at its tick";
            }
            continue;
        }
        // Hour labels between the dates; a date at every midnight.
        const double perHour = c.style == TimeStampView::kStyleMinute ? 270 : 72;
        // An hour is 30 steps of 9 points, 270, on the minute ruler and 6 steps of 12, 72, on the
        // hour ruler. The loop includes 168, the midnight that closes the seventh day.
        for (int k = 0; k <= 168; k++)
            EXPECT_EQ(majors[k], k * perHour);
        // Sorts the labels by their text: a date has the month sign, an hour ends in ":00", and
        // what is left must be a minute mark.
        size_t dates = 0, hours = 0, minutes = 0;
        for (const Text& t : texts) {
            if (t.text.find("月") != std::string::npos)
                dates++;
            else if (t.text.find(":00") != std::string::npos)
                hours++;
            else
                minutes++;
        }
        // Seven days have eight midnights with both ends. These and the 161 hours make up the 169
        // major ticks.
        EXPECT_EQ(dates, 8u);
        EXPECT_EQ(hours, 161u);
        // The last text drawn need not be a date, so the loop moves on to the last one that is.
        // The starting value stands only if there is no date at all.
        const Text* last = &texts.back();
        for (const Text& t : texts)
            if (t.text.find("月") != std::string::npos)
                last = &t;
        EXPECT_EQ(last->text, c.lastLabel);
        // Labels sit centred under their tick at 0.85 H.
        const Text* one = textAt(texts, "01:00");
        ASSERT_NE(one, nullptr);
        // The left edge is cut to a whole point and then moved right by 1. A label 40 wide under
        // the minute ruler's first hour would start at (int)(270 - 20) + 1 = 251.
        EXPECT_EQ(one->rect.x(), (int)(perHour - one->rect.width() / 2) + 1);
        // The label's middle lies halfway between 0.85 H and the lower edge, at 69.375 for a
        // height of 75.
        EXPECT_NEAR(one->rect.y() + one->rect.height() / 2, (0.85 * H + H) / 2, 0.01);
        EXPECT_EQ(one->color, ui::Color::whiteColor());
        if (c.style == TimeStampView::kStyleHour) {
            EXPECT_EQ(minutes, 0u);
            continue;
        }
        // Minute marks every ten minutes, in the minor ticks' grey, with a
        // longer tick.
        EXPECT_EQ(minutes, 168u * 5);
        std::vector<std::string> firstHour;
        // The first hour ends at x 270, and the closing quote tells minute marks from dates and
        // hours.
        for (const Text& t : texts)
            if (t.rect.x() < 270 && t.text.back() == '\'')
                firstHour.push_back(t.text);
        EXPECT_EQ(firstHour, std::vector<std::string>({"10'", "20'", "30'", "40'", "50'"}));
        EXPECT_EQ(textAt(texts, "10'")->color, ui::Color::white(0.5));
        // Minor ticks are two minutes apart, so the fifth after the start is at ten minutes, 5 * 9
        // = 45 points.
        const Tick& tenMinutes = ticks[5];
        EXPECT_EQ(tenMinutes.x, 45);
        // Half as long again as a minor tick and grown equally at both ends: 34.6875 to 51.5625,
        // against 37.5 to 48.75 for the minor one.
        EXPECT_DOUBLE_EQ(tenMinutes.top, 0.5 * H - 0.25 * 0.15 * H);
        EXPECT_DOUBLE_EQ(tenMinutes.length, 1.5 * 0.15 * H);
        EXPECT_DOUBLE_EQ(ticks[1].top, 0.5 * H);
        EXPECT_DOUBLE_EQ(ticks[1].length, 0.15 * H);
    }
}

TEST_F(TimeShiftWidgetsTest, ARulerTooNarrowForItsStepEndsAfterItsFirstTick)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    // The day ruler's step (W - 3) / 7 truncates to nothing below 10 points.
    for (const double width : {9.0, 3.0}) {
        SCOPED_TRACE(width);
        // Widths 9 and 3 give steps of 6 / 7 and 0, both 0 once truncated. A loop that adds such a
        // step would stay at x 0, so the drawing has to stop by itself.
        ui::Image img = ruler(TimeStampView::kStyleDay, width, (float)((width - 3) / 7), 1);
        ASSERT_NE(img.drawing(), nullptr);
        const std::vector<Tick> ticks = ticksOf(*img.drawing());
        ASSERT_EQ(ticks.size(), 1u);
        EXPECT_EQ(ticks[0].x, 0);
    }
}

TEST_F(TimeShiftWidgetsTest, TheRulerIsDrawnForAPerson)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    struct Case {
        int style;
        double width;
        float minor;
        int perMajor;
        const char* file;
    } cases[] = {
        {TimeStampView::kStyleMinute, 45361, 9, 30, "ruler_minute.png"},
        {TimeStampView::kStyleHour, 12097, 12, 6, "ruler_hour.png"},
        {TimeStampView::kStyleDay, 566, (568 - 3) / 7.0f, 1, "ruler_day.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ui::Image img = ruler(c.style, c.width, c.minor, c.perMajor);
        // The left 566 points, which is the whole day ruler and the beginning of the two long
        // ones.
        const ui::Rect part(0, 0, 566, kRulerHeight);
        writePart(img, part, c.file);
        ui::Image px = img.drawing()->rasterize(part, 2);
        // The first major tick is white, the ruler's dark band dark, and
        // above the ticks nothing is drawn.
        ui::Color tick = px.pixel(0, (int)(0.45 * kRulerHeight * 2));
        // The pixel is read at 33.75 points, well inside the first major tick, which runs from
        // about 29 to 58.
        EXPECT_GT(tick.r, 0.8) << tick.r;
        EXPECT_GT(tick.a, 0.8);
        // 15 points down, above the upper end of the tallest ticks, so the picture must be clear
        // there.
        EXPECT_LT(px.pixel(300, (int)(0.2 * kRulerHeight * 2)).a, 0.05);
        // Pixel 5 is 2.5 points from the left, between the first tick and the next in every style,
        // so the band itself is read and not a stroke.
        ui::Color band = px.pixel(2 * 2 + 1, (int)(0.57 * kRulerHeight * 2));
        EXPECT_GT(band.a, 0.5);
    }
}

TEST_F(TimeShiftWidgetsTest, TheBandTitlesWideProgrammesAndListsEveryOneSorted)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    const fnd::Json guide = simDocument("/json/shiyi/sjepg/c=odd.json");
    const double c = 45361;
    // Points per second: the ruler's width over the 604800 s of a week, about 0.075. It is a
    // float, as the band takes it, so the expected places below carry the same rounding.
    const float delta = (float)(c / 604800);
    const double H = 0.33 * kRulerHeight;
    EPGView band(ui::Rect(0, 0, c, H), 2);
    // The one call both draws the band and fills the list that getEpgTimeArray returns.
    ui::Image img = band.getImageFromEpg(guide, kShanghaiBegin, delta, true);
    ASSERT_NE(img.drawing(), nullptr);

    // Every programme with a positive length, sorted by its start (one
    // start is a text), the values kept as they came.
    std::vector<std::string> titles;
    for (const EpgTimeEntry& e : band.getEpgTimeArray())
        titles.push_back(e.titleText());
    EXPECT_EQ(titles, std::vector<std::string>({"零点开始", "清晨", "午后", "晚间", "早间新闻", "文字开始", "短片199",
                                                "短片200", "午间剧场", "下午节目", "未来节目"}));
    // The entry that came with its start as text keeps it as text, yet start() gives the number.
    // It stands between entries whose starts are numbers, so the sorting has to compare numbers.
    const EpgTimeEntry& text = band.getEpgTimeArray()[5];
    EXPECT_TRUE(text.st.isText());
    EXPECT_EQ(text.start(), 1797127200);
    EXPECT_TRUE(band.getEpgTimeArray()[6].st.isNumber());

    // Titles only where a programme is wider than 15 points: 199 s is not,
    // 200 s is; each drawn title has a dashed separator 1 point before it.
    const std::vector<Text> texts = textsOf(*img.drawing());
    // At this scale 199 s are about 14.925 points and 200 s about 15.0003, so the two programmes
    // stand just either side of the limit.
    EXPECT_EQ(textAt(texts, "短片199"), nullptr);
    const Text* wide = textAt(texts, "短片200");
    ASSERT_NE(wide, nullptr);
    const double x200 = (1797130999.0 - kShanghaiBegin) * delta;
    // The title keeps 2 points free at each end, so it starts 2 later and is 4 narrower than its
    // programme.
    EXPECT_NEAR(wide->rect.x(), x200 + 2, 1e-6);
    EXPECT_NEAR(wide->rect.width(), 200 * delta - 4, 1e-6);
    EXPECT_NEAR(wide->rect.y(), (H - wide->rect.height()) / 2, 1e-6);
    EXPECT_EQ(wide->color, ui::Color::rgba(0.8, 0.8, 0.8));
    size_t dashes = 0;
    for (const ui::Drawing::Op& op : img.drawing()->ops()) {
        if (op.kind != ui::Drawing::Kind::Line)
            continue;
        // Each operation keeps the drawing state it was made with, so the dash and the colour can
        // be read back line by line.
        const ui::CanvasState& st = img.drawing()->stateOf(op);
        EXPECT_EQ(st.dash, std::vector<double>({2, 2}));
        EXPECT_EQ(op.points[0].y, 0);
        EXPECT_EQ(op.points[1].y, H);
        dashes++;
        // Picks out the separator that belongs to the 200 s programme; the colour is checked for
        // this one alone.
        if (std::abs(op.points[0].x - (x200 - 1)) < 1e-6) {
            EXPECT_EQ(st.stroke, ui::Color::rgba(0.6, 0.6, 0.6, 0.9));
        }
    }
    // As many separators as titles: a programme too narrow for its title gets no line either.
    EXPECT_EQ(dashes, texts.size());
    EXPECT_EQ(texts.size(), 10u) << "all but the 199-s programme";
    // Starts 20 points before 08:00 on 13 December and shows 568 points, a little over two hours
    // at this scale.
    writePart(img, ui::Rect((1797120000.0 - kShanghaiBegin) * delta - 20, 0, 568, H), "band_minute.png");

    // Without titles (the hour style) the band stays empty but lists alike.
    EPGView plain(ui::Rect(0, 0, 12097, H), 2);
    // The last argument turns the titles off. Nothing is drawn then, but the list must still be
    // filled, with all 11 entries.
    ui::Image empty = plain.getImageFromEpg(guide, kShanghaiBegin, (float)(12097 / 604800.0), false);
    EXPECT_EQ(empty.drawing()->ops().size(), 0u);
    EXPECT_EQ(plain.getEpgTimeArray().size(), 11u);

    // Levels that are not dictionaries are skipped, not fatal.
    for (const char* odd : {R"({"a":"text"})", R"({"a":[1,2]})", R"({"a":{"b":"x","c":{"program":"y"}}})", "[]"}) {
        // Each document gets a band of its own, so an empty list cannot owe anything to an earlier
        // call. The odd values sit at different depths: the top, a channel, a day and the
        // programme list.
        EPGView v(ui::Rect(0, 0, c, H), 2);
        v.getImageFromEpg(*fnd::Json::parse(odd), kShanghaiBegin, delta, true);
        EXPECT_TRUE(v.getEpgTimeArray().empty()) << odd;
    }
}

TEST_F(TimeShiftWidgetsTest, TheSliderPlacesItsLabelAndPopoverByItsValue)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    // The popover and the label become subviews of this view, the slider's parent, so the places
    // expected below are in its points and use its height of 75.
    auto scroller = std::make_shared<ui::View>(ui::Rect(0, 40, 568, 75));
    m_window->addSubview(scroller);
    auto slider = std::make_shared<PopoverSlider>();
    scroller->addSubview(slider);
    slider->setFrame(ui::Rect(-7, 25.5, 1000, 49.5));
    // The value counts seconds from this time: 300000 s are three days and 40800 s, which shows as
    // 11:20:00.
    slider->setBeginTime(kShanghaiBegin);
    slider->setMinimumValue(0);
    slider->setMaximumValue(600000);
    // Limits are no value: nothing is made until the first one.
    EXPECT_EQ(slider->timeLabel()->superview(), nullptr);
    EXPECT_EQ(scroller->subviews().size(), 1u);

    const double h = 75, w = 1000, x0 = -7;
    struct Case {
        double value;
        // The value's share of the width, less half the popover's 80 points, with a correction
        // that falls from +6 at the start through 0 in the middle to -6 at the end. That gives
        // -41, 453 and 947 for the first three cases.
        double left; // the popover's x
        // Seconds are rounded to the nearest one: 571500.4 still shows 14:45:00, while 571500.5
        // shows 14:45:01.
        const char* time;
    } cases[] = {
        {0, x0 - 40 + 6, "00:00:00"},
        {300000, x0 + w / 2 - 40, "11:20:00"},
        {600000, x0 + w - 40 - 6, "22:40:00"},
        {571500.4, x0 + 571500.4 / 600000 * w - 40 - 6 * (571500.4 - 300000) / 300000, "14:45:00"},
        {571500.5, 0, "14:45:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        slider->setValue(c.value);
        ASSERT_NE(slider->timeLabel()->superview(), nullptr);
        EXPECT_EQ(slider->timeLabel()->superview(), scroller.get());
        EXPECT_EQ(slider->timeLabel()->text(), c.time);
        // A left of 0 marks the case where just the text is checked.
        if (c.left == 0)
            continue;
        EXPECT_NEAR(slider->popover()->frame().x(), c.left, 1e-9);
        // 0.3 of the parent's height less 63, here -40.5, so the popover reaches above its
        // parent's upper edge.
        EXPECT_NEAR(slider->popover()->frame().y(), 0.3 * h - 63, 1e-9);
        const ui::Rect label = slider->timeLabel()->frame();
        EXPECT_NEAR(label.x(), c.left + 2, 1e-9);
        EXPECT_NEAR(label.y(), 0.82 * h, 1e-9);
        // The label is 24 points wider than the measured text size.
        EXPECT_EQ(label.size, ui::Size(slider->lableSize.width + 24, slider->lableSize.height));
    }
    // The popover first, then the label, above the slider.
    ASSERT_EQ(scroller->subviews().size(), 3u);
    EXPECT_EQ(scroller->subviews()[1].get(), (ui::View*)slider->popover().get());
    EXPECT_EQ(scroller->subviews()[2].get(), (ui::View*)slider->timeLabel().get());
    EXPECT_EQ(slider->popover()->frame().size, ui::Size(80, 66));
    EXPECT_EQ(slider->popover()->picView->frame(), ui::Rect(1, 1, 78, 59));
    EXPECT_EQ(slider->timeLabel()->textColor(), ui::Color::rgba(1, 0, 0));
    EXPECT_TRUE(slider->timeLabel()->adjustsFontSizeToFitWidth());

    // Limits that meet (before the first layout): no thumb to follow, no NaN.
    slider->setMinimumValue(0);
    slider->setMaximumValue(0);
    slider->setValue(0);
    // The share of the width and the 6-point correction both divide by the limits, which are 0
    // here. Both have to drop out, which leaves -7 - 40 = -47.
    EXPECT_EQ(slider->popover()->frame().x(), x0 - 40);
    EXPECT_FALSE(std::isnan(slider->timeLabel()->frame().x()));
}

TEST_F(TimeShiftWidgetsTest, ThePopoverShowsOnATouchAndHidesThreeSecondsAfterTheLast)
{
    auto scroller = std::make_shared<ui::View>(ui::Rect(0, 300, 568, 75));
    m_window->addSubview(scroller);
    auto slider = std::make_shared<PopoverSlider>(ui::Rect(-7, 25.5, 300, 49.5));
    scroller->addSubview(slider);
    slider->setMaximumValue(1000);
    // Half of the maximum puts the thumb in the middle of the 300 points, where the touch at x 150
    // finds it. The first value also puts the popover into the parent.
    slider->setValue(500);
    SliderPopoverView& pop = *slider->popover();
    EXPECT_TRUE(pop.bgView->isHidden()) << "made hidden";

    // A touch on the thumb shows it (0.25 s animation); its end hides it
    // 3.0 s later, without animation.
    const ui::Point thumb = slider->convertPoint(ui::Point(150, 25), nullptr);
    const int id = m_window->touchDown(thumb);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(pop.bgView->isHidden());
    EXPECT_EQ(pop.frame().width(), 80);
    ASSERT_TRUE(pop.lastAnimation("bounds").has_value());
    EXPECT_EQ(pop.lastAnimation("bounds")->duration, PopoverSlider::kShowHideDuration);
    // Longer than the 3 s delay, so a countdown that began when the finger came down would show
    // here.
    run(5);
    EXPECT_FALSE(pop.bgView->isHidden()) << "held while the finger is down";
    m_window->touchUp(id);
    // The two runs, 2.9 s and then 0.2 s, close in on the 3.0 s from either side.
    run(2.9);
    EXPECT_FALSE(pop.bgView->isHidden());
    run(0.2);
    EXPECT_TRUE(pop.bgView->isHidden());
    // Hiding also takes the width down to 0, and showing brings it back to 80.
    EXPECT_EQ(pop.frame().width(), 0);

    // A new autoShowHidePic within the 3.0 s starts them again.
    slider->autoShowHidePic();
    run(2);
    slider->autoShowHidePic();
    // By now 4.5 s have passed since the first call but 2.5 s since the second, so the popover is
    // still there only if the first countdown was dropped. Another 0.6 s makes 3.1 s.
    run(2.5);
    EXPECT_FALSE(pop.bgView->isHidden());
    run(0.6);
    EXPECT_TRUE(pop.bgView->isHidden());

    // A picture comes in with a ripple from the left.
    std::ifstream in(std::string(QIRO_SOURCE_DIR) + "/tools/sim/data/img/shiyi/pic.png", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Takes the raw bytes of the image file, which is why the file is opened as binary.
    slider->setPicWithData(bytes.str());
    EXPECT_FALSE(pop.picView->image().isNull());
    const ui::LayerAnimation* ripple = pop.bgView->layer().animation("animation");
    ASSERT_NE(ripple, nullptr);
    EXPECT_EQ(ripple->type, "rippleEffect");
    EXPECT_EQ(ripple->subtype, "fromLeft");
    EXPECT_EQ(ripple->duration, 1.0);
    EXPECT_EQ(pop.picView->layer().cornerRadius(), 1.0);
    EXPECT_TRUE(pop.picView->clipsToBounds());
    // Bytes that do not decode clear the picture, so an old one does not stay beside a new time.
    slider->setPicWithData("not a picture");
    EXPECT_TRUE(pop.picView->image().isNull());
}

TEST_F(TimeShiftWidgetsTest, ATapOnTheTrackSeeksThereAndTellsTheTargetOnce)
{
    auto host = std::make_shared<ui::View>(ui::Rect(0, 300, 568, 75));
    m_window->addSubview(host);
    struct Case {
        // The value is x over the full width, with no allowance for the thumb: 200 / 400 * 600000
        // is 300000 and 100 / 400 * 600000 is 150000.
        double tapX, expect;
        // How often the target is told. In the last case nothing is told and the value stays at
        // the 1000 it was given.
        int told;
    } cases[] = {
        {200, 300000, 1},
        {100, 150000, 1},
        {200, 1000, 0}, // the slider lost its width before the finger lifted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        auto slider = std::make_shared<ui::Slider>(ui::Rect(0, 10, 400, 40));
        host->addSubview(slider);
        slider->setMaximumValue(600000);
        slider->setValue(1000);
        int told = 0;
        addTapGestureWithTarget(*slider, this, [&](ui::Slider&) { told++; });
        // The 100 makes the second handler visible in the sum: a count of 1 means that the first
        // was kept and the second neither replaced it nor ran beside it.
        addTapGestureWithTarget(*slider, this, [&](ui::Slider&) { told += 100; });
        EXPECT_EQ(slider->gestureRecognizers().size(), 1u) << "a second call does nothing";
        const int id = m_window->touchDown(slider->convertPoint(ui::Point(c.tapX, 20), nullptr));
        ASSERT_GT(id, 0);
        // The width goes to 0 between touch and release, so the tap has no length to divide its x
        // by when it is handled.
        if (c.told == 0)
            slider->setFrame(ui::Rect(0, 10, 0, 40));
        m_window->touchUp(id);
        // Time passes before the count is read, so a second, late report would be counted too.
        run(0.5);
        EXPECT_DOUBLE_EQ(slider->value(), c.expect);
        EXPECT_EQ(told, c.told);
        slider->removeFromSuperview();
    }
}

TEST_F(TimeShiftWidgetsTest, AddressesJoinTheirQueryAndEscapeTheirValues)
{
    using namespace shiyi;
    struct Case {
        // The first parameter is joined with "?" or, if the address already has a query, with "&".
        // Values are percent-escaped, so "a&b=c" stays one value. begintimeabs is in milliseconds,
        // too large for 32 bits, while starttime stays in seconds.
        std::string got, want;
    } cases[] = {
        {vdnUrl("http://h/json/zhibo/vdn.json", "cctv-qiro"), "http://h/json/zhibo/vdn.json?channel=cctv-qiro"},
        {vdnUrl("http://h/vdn.json", "a&b=c"), "http://h/vdn.json?channel=a%26b%3Dc"},
        {epgUrl("http://h/json/shiyi/sjepg.json?v=1", "cctv1"), "http://h/json/shiyi/sjepg.json?v=1&d=0&c=cctv1"},
        {epgUrl("http://h/sjepg.json", "c 1"), "http://h/sjepg.json?d=0&c=c%201"},
        {picUrl("http://h/img/shiyi/c/pic", 1797144300), "http://h/img/shiyi/c/pic?begintimeabs=1797144300000"},
        {copyrightUrl("http://h/bq.json", "cctv-qiro", 1797144305),
         "http://h/bq.json?channel=cctv-qiro&client=iosapp&starttime=1797144305"},
        {copyrightUrl("http://h/bq.json?k=1", "x#y", 5), "http://h/bq.json?k=1&channel=x%23y&client=iosapp&starttime=5"},
        {playUrl("http://h/ts.m3u8", 1797144330), "http://h/ts.m3u8?begintimeabs=1797144330000"},
        {playUrl("http://h/ts.m3u8?a=b", 1797144330), "http://h/ts.m3u8?a=b&begintimeabs=1797144330000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
    // An empty text, other schemes and a bare path are all refused; an address needs its web
    // scheme in front.
    for (const char* bad : {"", "file:///etc/passwd", "ftp://h/x", "javascript:x", "/json/shiyi/time.txt"})
        EXPECT_FALSE(isWebAddress(bad)) << bad;
    EXPECT_TRUE(isWebAddress("https://h/x"));
}

TEST_F(TimeShiftWidgetsTest, TheServerTimeAndCopyrightRepliesAreReadAsTheyCome)
{
    struct Time {
        // The seconds are the ten characters before the last five, which are normally three digits
        // of milliseconds and the line end. "now=1797144300123\r\n" loses "123\r\n" and leaves
        // 1797144300, so whatever stands in front does not matter.
        const char* reply;
        // No value when the ten characters are missing, are not a number or are out of range:
        // "99999999990000\r\n" yields 9999999990, beyond a 32-bit int, and a row of zeros yields
        // 0.
        std::optional<int> want;
    } times[] = {
        {"now=1797144300123\r\n", 1797144300},
        {"1797144300123\r\n", 1797144300},
        {"x1797144300999\r\n", 1797144300},
        {"12345", std::nullopt},                  // no window
        {"", std::nullopt},
        {"now=abcdefghij12345", std::nullopt},    // no digits
        {"99999999990000\r\n", std::nullopt},     // past 32 bits
        {"x-179714430012\r\n", std::nullopt},     // below 1
        {"x0000000000123\r\n", std::nullopt},
    };
    for (const Time& t : times)
        EXPECT_EQ(shiyi::serverTime(t.reply), t.want) << t.reply;

    struct Block {
        const char* reply;
        // Blocked takes both an "ack" of "yes" and a "public" of zero, as text or as number. false
        // does not count as zero, a missing "ack" does not block, and neither does a reply that is
        // a list. The stream address in the first reply plays no part, since the second blocks
        // without one.
        bool blocked;
    } blocks[] = {
        {R"({"ack":"yes","public":"0","copyright_url":"http://h/s.m3u8"})", true},
        {R"({"ack":"yes","public":0})", true},
        {R"({"ack":"yes","public":"1"})", false},
        {R"({"ack":"yes","public":false})", false},
        {R"({"ack":"no","public":"0"})", false},
        {R"({"public":"0"})", false},
        {R"(["ack","yes"])", false},
    };
    for (const Block& b : blocks)
        EXPECT_EQ(shiyi::isBlocked(*fnd::Json::parse(b.reply)), b.blocked) << b.reply;
}
