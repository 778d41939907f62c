// The application's printf-style texts: each conversion it uses, and
// arguments that are printed, never read as a format.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Format.h"

using fnd::format;
using fnd::Json;

TEST(Format, ConversionsTheApplicationUses)
{
    struct Case {
        std::string got;
        const char* want;
    };
    const Case cases[] = {
        {format("%@?rnd=%f", "http://127.0.0.1:8180/json/qita/yidongzhupeizhi/index.json", 1765608300.5),
         "http://127.0.0.1:8180/json/qita/yidongzhupeizhi/index.json?rnd=1765608300.500000"},
        {format("%02d:%02d:%02d", 1, 2, 5), "01:02:05"},
        {format("%d%@%@", 2027, "03", "05"), "20270305"},
        {format("%ld and %lld", 123456789012L, -5LL), "123456789012 and -5"},
        {format("%.1f%@", 12.25, "min"), "12.2min"},
        {format("%i", 7), "7"},
        {format("%u %x %X %o", 42u, 255, 255, 8), "42 ff FF 10"},
        {format("%02x", 10), "0a"},
        {format("100%%"), "100%"},
        {format("[%5@][%-5@][%.2@]", "ab", "ab", "abcdef"), "[   ab][ab   ][ab]"},
        {format("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |"},
        {format("%2$@ %1$@", "world", "hello"), "hello world"},
        {format("%@ %@ %@", 5, 2.5, true), "5 2.5 1"},
        {format("%@ %@ %@", Json("t"), Json(3), Json()), "t 3 (null)"},
        {format("%s|%c", std::string("plain"), 'x'), "plain|x"},
        {format("%d", 4294967297LL), "1"}, // %d prints an int
        {format("no conversions"), "no conversions"},
        {format("%k stays"), "%k stays"},
        {format("trailing %"), "trailing %"},
        {format("%@", std::string("中文")), "中文"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, ArgumentsAreNeverReadAsAFormat)
{
    const std::string hostile = "%n%s%s%x%@%99999999d";
    EXPECT_EQ(format("title: %@", hostile), "title: " + hostile);
    EXPECT_EQ(format("%s", hostile), hostile);
    EXPECT_EQ(format("%@-%@", hostile, hostile), hostile + "-" + hostile);
    // %n in a format writes nothing anywhere; missing arguments print as
    // their zero instead of reading past the list.
    EXPECT_EQ(format("a%nb%@c", "x"), "abxc");
    EXPECT_EQ(format("%@ %d %f %s"), "(null) 0 0.000000 (null)");
    // Mistyped arguments are converted, not reinterpreted.
    EXPECT_EQ(format("%d|%f|%@", "12abc", "2.5", 3), "12|2.500000|3");
    // Widths are bounded.
    EXPECT_EQ(format("%99999999d", 1).size(), 4096u);
}
