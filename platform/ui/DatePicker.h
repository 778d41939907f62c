#pragma once
// Wheels of dates or times: the chosen value in the middle row of each
// column with two neighbours above and below. The inner views are of
// named kinds, nested six deep to the labels: content view > column
// (a "DatePickerWeekMonthDayView" for the day column of the date-and-time
// mode) > wheel > row > row content > label, so code that walks the
// picker by kind finds them. Setting the date from code sends nothing; a
// person turning a wheel (a tap on a neighbour row, or pick) sends
// ValueChanged.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dates.h"
#include "ui/Control.h"

namespace ui {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control {
public:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 216;
    // The chosen row and two either side.
    static constexpr int kRows = 5;

    DatePicker();
    explicit DatePicker(const Rect& frame);
    const char* className() const override { return "DatePicker"; }

    DatePickerMode mode() const { return m_mode; }
    void setMode(DatePickerMode m);
    fnd::Date date() const { return m_date; }
    // Kept within the limits.
    void setDate(fnd::Date d, bool animated = false);
    std::optional<fnd::Date> minimumDate() const { return m_min; }
    void setMinimumDate(std::optional<fnd::Date> d);
    std::optional<fnd::Date> maximumDate() const { return m_max; }
    void setMaximumDate(std::optional<fnd::Date> d);
    // Minutes per wheel step: 1 .. 30 and a divisor of 60 (others read as 1).
    int minuteInterval() const { return m_minuteInterval; }
    void setMinuteInterval(int m);
    // Seconds, for the count-down mode.
    double countDownDuration() const { return m_countDown; }
    void setCountDownDuration(double seconds);
    // "" is the device's zone.
    std::string timeZone;
    std::string locale = "zh_CN";

    // As a person turning the wheels to d: the date within the limits, and
    // ValueChanged when it changed (for the count-down mode: the duration).
    void pick(fnd::Date d);
    // The chosen row's text of each column, left to right.
    std::vector<std::string> selectedTitles() const;

    Size sizeThatFits(Size size) const override { return Size(kWidth, kHeight); }
    void layoutSubviews() override;
    void endTracking(const Touch& touch, const Event* event) override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    enum class Wheel { Year, Month, Day, WeekMonthDay, Hour, Minute, Hours, Minutes };
    std::vector<Wheel> wheels() const;
    // The value one wheel shows `step` rows from the chosen one.
    fnd::Date stepped(Wheel w, int step) const;
    std::string title(Wheel w, int step) const;
    void rebuild();
    void changeTo(fnd::Date d, bool byPerson);

    DatePickerMode m_mode = DatePickerMode::DateAndTime;
    fnd::Date m_date;
    std::optional<fnd::Date> m_min;
    std::optional<fnd::Date> m_max;
    int m_minuteInterval = 1;
    double m_countDown = 0;
    ViewPtr m_content;
};

} // namespace ui
