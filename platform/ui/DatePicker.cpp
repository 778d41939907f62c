/*
 * Shows a date, time or duration as columns of labels and turns taps on them into new values. The
 * state is a date, its limits, a minute interval and a separate count-down length, and the labels
 * are only a picture of it: changes end in rebuild, which discards the content view and makes a
 * new one. A tap runs from endTracking through stepped to pick, and from there to changeTo, or to
 * setCountDownDuration in count-down mode. Only pick leads to ValueChanged; the setters change the
 * value silently.
 */
#include "ui/DatePicker.h"

#include <algorithm>
#include <cmath>

#include "ui/DrawContext.h"
#include "ui/Label.h"

namespace ui {

namespace {

// The picker's inner views, known by their kind's name.
class PickerPart : public View {
public:
    explicit PickerPart(const char* kind) : m_kind(kind) {}
    const char* className() const override { return m_kind; }

private:
    // Held as a bare pointer, so the string must outlive the view; the callers here pass literals.
    const char* m_kind;
};

// Makes an inner view and hangs it in parent. Interaction is off because the picker works out the
// tapped row and column itself in endTracking.
std::shared_ptr<PickerPart> part(const char* kind, View& parent, const Rect& frame)
{
    auto v = std::make_shared<PickerPart>(kind);
    v->setFrame(frame);
    v->setUserInteractionEnabled(false);
    parent.addSubview(v);
    return v;
}

// The date with a field changed; the day comes down to the month's last
// when the month is shorter.
fnd::Date withFields(fnd::DateFields f, const std::string& zone, fnd::Date fallback)
{
    // January 31 moved to February tries 31, 30 and 29 before 28 fits in a common year. Days below
    // 28 skip the loop and are converted once, after it.
    for (int day = f.day; day >= 28; day--) {
        f.day = day;
        if (auto d = fnd::dateFromFields(f, zone))
            return *d;
    }
    f.day = std::min(f.day, 28);
    return fnd::dateFromFields(f, zone).value_or(fallback);
}

// Brings v into lo..hi, both included, by going round: wrap(13, 1, 12) is 1 and wrap(-1, 0, 23) is
// 23. The extra + n is needed because % keeps the sign of a negative left side.
int wrap(int v, int lo, int hi)
{
    int n = hi - lo + 1;
    return lo + (((v - lo) % n) + n) % n;
}

int daysInMonth(int year, int month, const std::string& zone)
{
    for (int d = 31; d >= 28; d--)
        if (fnd::dateFromFields(fnd::DateFields{year, month, d, 12, 0, 0}, zone))
            return d;
    return 28;
}

} // namespace

DatePicker::DatePicker() : DatePicker(Rect(0, 0, kWidth, kHeight)) {}

// Only the origin of frame is used; the size is fixed.
DatePicker::DatePicker(const Rect& frame) : Control(Rect(frame.x(), frame.y(), kWidth, kHeight))
{
    setBackgroundColor(Color::whiteColor());
    m_date = fnd::Date::now();
    rebuild();
}

void DatePicker::setMode(DatePickerMode m)
{
    setNeedsDisplay();
    m_mode = m;
    rebuild();
}

void DatePicker::setDate(fnd::Date d, bool)
{
    setNeedsDisplay();
    changeTo(d, false);
}

// Runs the current date through changeTo again, so a date now below the limit moves up to it
// without an event.
void DatePicker::setMinimumDate(std::optional<fnd::Date> d)
{
    setNeedsDisplay();
    m_min = d;
    changeTo(m_date, false);
}

void DatePicker::setMaximumDate(std::optional<fnd::Date> d)
{
    setNeedsDisplay();
    m_max = d;
    changeTo(m_date, false);
}

void DatePicker::setMinuteInterval(int m)
{
    setNeedsDisplay();
    // The range test comes first, so 60 % m never divides by zero. 15 is kept, while 0, 7 and 45
    // become 1; stepped relies on the result being nonzero.
    m_minuteInterval = m >= 1 && m <= 30 && 60 % m == 0 ? m : 1;
    rebuild();
}

void DatePicker::setCountDownDuration(double seconds)
{
    setNeedsDisplay();
    // 86399 seconds is 23:59:59, which keeps the hours wheel within 0..23. Infinity and NaN become
    // 0.
    m_countDown = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86399.0) : 0;
    rebuild();
}

// Ignores a date that is not finite. The maximum is applied last, so it wins if the limits cross.
void DatePicker::changeTo(fnd::Date d, bool byPerson)
{
    if (!std::isfinite(d.seconds))
        return;
    if (m_min && d.seconds < m_min->seconds)
        d = *m_min;
    if (m_max && d.seconds > m_max->seconds)
        d = *m_max;
    // Compared after limiting, so a pick past a limit the date already sits on sends nothing. The
    // new date and labels are in place before the actions run.
    bool changed = !(d == m_date);
    m_date = d;
    rebuild();
    if (changed && byPerson)
        sendActions(ValueChanged);
}

void DatePicker::pick(fnd::Date d)
{
    // Here d.seconds is a length of time, not a moment.
    if (m_mode == DatePickerMode::CountDownTimer) {
        double before = m_countDown;
        setCountDownDuration(d.seconds);
        if (m_countDown != before)
            sendActions(ValueChanged);
        return;
    }
    changeTo(d, true);
}

// The columns from left to right. rebuild and endTracking both match columns to wheels by this
// order.
std::vector<DatePicker::Wheel> DatePicker::wheels() const
{
    switch (m_mode) {
    case DatePickerMode::Time: return {Wheel::Hour, Wheel::Minute};
    case DatePickerMode::Date: return {Wheel::Year, Wheel::Month, Wheel::Day};
    case DatePickerMode::CountDownTimer: return {Wheel::Hours, Wheel::Minutes};
    default: return {Wheel::WeekMonthDay, Wheel::Hour, Wheel::Minute};
    }
}

// Field wheels go round without carrying: December plus one is January of the same year, and hour
// 23 plus one is 0 of the same day. The day wheel of the date-and-time mode adds whole days to the
// date instead, so it does run into the next month.
fnd::Date DatePicker::stepped(Wheel w, int step) const
{
    fnd::DateFields f = fnd::dateFields(m_date, timeZone);
    switch (w) {
    case Wheel::Year: f.year += step; break;
    case Wheel::Month: f.month = wrap(f.month + step, 1, 12); break;
    case Wheel::Day: f.day = wrap(f.day + step, 1, daysInMonth(f.year, f.month, timeZone)); break;
    case Wheel::WeekMonthDay: return m_date.plus(step * 86400.0);
    case Wheel::Hour: f.hour = wrap(f.hour + step, 0, 23); break;
    case Wheel::Minute: {
        // Rows stand on multiples of the interval: with minute 37 and interval 15 the base is 30,
        // one step gives 45 and two give 60, which wraps to 0.
        int base = f.minute - f.minute % m_minuteInterval;
        f.minute = wrap(base + step * m_minuteInterval, 0, 59);
        break;
    }
    default: break;
    }
    return withFields(f, timeZone, m_date);
}

std::string DatePicker::title(Wheel w, int step) const
{
    bool zh = locale.rfind("zh", 0) == 0;
    if (w == Wheel::Hours || w == Wheel::Minutes) {
        // Whole minutes: 5400 seconds make 90, shown as 1 hour and 30 minutes.
        int total = (int)(m_countDown / 60);
        int v = w == Wheel::Hours ? wrap(total / 60 + step, 0, 23) : wrap(total % 60 + step * m_minuteInterval, 0, 59);
        return std::to_string(v) + (w == Wheel::Hours ? (zh ? " 小时" : " hours") : (zh ? " 分钟" : " min"));
    }
    const char* pattern = "";
    switch (w) {
    case Wheel::Year: pattern = zh ? "y年" : "y"; break;
    case Wheel::Month: pattern = zh ? "M月" : "MMMM"; break;
    case Wheel::Day: pattern = zh ? "d日" : "d"; break;
    case Wheel::WeekMonthDay: pattern = zh ? "M月d日 EEE" : "EEE MMM d"; break;
    case Wheel::Hour: pattern = "H"; break;
    case Wheel::Minute: pattern = "mm"; break;
    default: break;
    }
    return fnd::formatDate(stepped(w, step), pattern, timeZone, locale);
}

std::vector<std::string> DatePicker::selectedTitles() const
{
    std::vector<std::string> out;
    for (Wheel w : wheels())
        out.push_back(title(w, 0));
    return out;
}

// Recreates the whole tree, with titles made from the mode, date, timeZone and locale as they
// stand now.
void DatePicker::rebuild()
{
    if (m_content)
        m_content->removeFromSuperview();
    m_content = part("DatePickerContentView", *this, bounds());
    std::vector<Wheel> ws = wheels();
    // Shares of the width, one per wheel, adding up to 1; they must match the number of wheels
    // that wheels() returns.
    std::vector<double> shares = ws.size() == 3 ? (m_mode == DatePickerMode::Date ? std::vector<double>{0.4, 0.3, 0.3}
                                                                                   : std::vector<double>{0.5, 0.25, 0.25})
                                                : std::vector<double>{0.5, 0.5};
    Rect b = bounds();
    double rowHeight = b.height() / kRows;
    double x = 0;
    for (size_t i = 0; i < ws.size(); i++) {
        double w = b.width() * shares[i];
        const char* kind = ws[i] == Wheel::WeekMonthDay ? "DatePickerWeekMonthDayView" : "DatePickerColumnView";
        auto column = part(kind, *m_content, Rect(x, 0, w, b.height()));
        auto wheel = part("DatePickerWheelView", *column, Rect(0, 0, w, b.height()));
        for (int r = 0; r < kRows; r++) {
            // Rows 0..4 become steps -2..2, with the chosen value in the middle.
            int step = r - kRows / 2;
            auto row = part("DatePickerRowView", *wheel, Rect(0, r * rowHeight, w, rowHeight));
            auto content = part("DatePickerRowContentView", *row, Rect(0, 0, w, rowHeight));
            auto label = std::make_shared<Label>(Rect(4, 0, w - 8, rowHeight));
            label->setText(title(ws[i], step));
            label->setTextAlignment(TextAlignment::Center);
            label->setFont(step == 0 ? Font::system(21) : Font::system(17));
            label->setTextColor(step == 0 ? Color::black() : Color::gray());
            label->setAdjustsFontSizeToFitWidth(true);
            content->addSubview(label);
        }
        x += w;
    }
}

void DatePicker::layoutSubviews()
{
    // A rebuilt content view has the size of the bounds, so this test keeps later layouts from
    // rebuilding again.
    if (m_content && !(m_content->frame().size == bounds().size))
        rebuild();
}

void DatePicker::endTracking(const Touch& touch, const Event*)
{
    // A tap on a neighbour row turns that wheel by its distance.
    Point p = touch.locationInView(this);
    if (!bounds().contains(p))
        return;
    std::vector<Wheel> ws = wheels();
    // With rows 43.2 high, y = 150 falls in row 3, which is step 1. The clamp keeps a point on the
    // bottom edge in the last row.
    int rowIndex = std::clamp((int)(p.y / (bounds().height() / kRows)), 0, kRows - 1);
    int step = rowIndex - kRows / 2;
    if (step == 0 || !m_content)
        return;
    const auto& columns = m_content->subviews();
    for (size_t i = 0; i < columns.size() && i < ws.size(); i++) {
        // The fixed y of 1 lies inside every column, so only x decides.
        if (!columns[i]->frame().contains(Point(p.x, 1)))
            continue;
        if (m_mode == DatePickerMode::CountDownTimer) {
            double unit = ws[i] == Wheel::Hours ? 3600 : 60.0 * m_minuteInterval;
            pick(fnd::Date{m_countDown + step * unit});
        } else {
            pick(stepped(ws[i], step));
        }
        // pick has rebuilt the tree and columns may refer into the old one, so the loop must not
        // go on.
        return;
    }
}

void DatePicker::draw(DrawContext& ctx, const Rect&)
{
    // The band of the chosen row.
    Rect b = bounds();
    double h = b.height() / kRows;
    ctx.setFillColor(Color::white(0.5, 0.08));
    // The factors 2 and 3 are the top and bottom of the middle of five rows, and have to change
    // along with kRows.
    ctx.fillRect(Rect(b.x(), b.y() + 2 * h, b.width(), h));
    ctx.setFillColor(Color::white(0.75));
    ctx.fillRect(Rect(b.x(), b.y() + 2 * h, b.width(), 0.5));
    ctx.fillRect(Rect(b.x(), b.y() + 3 * h - 0.5, b.width(), 0.5));
}

} // namespace ui
