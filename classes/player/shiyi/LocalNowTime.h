#pragma once
// The device clock read in the device's time zone (Gregorian calendar):
// what the time-shift bar and its widgets place midnight, the ruler's date
// labels and the slider's time label by, so they agree with each other on
// any device. The server clock enters only through the offset the bar keeps.
#include <string>

class LocalNowTime {
public:
    // Fills every field from that moment, once; then only read.
    explicit LocalNowTime(int unixTime);

    // The device clock in whole epoch seconds (the fraction dropped).
    static int getUnixTimeStamp();
    // "HH:mm:ss" of that moment in the device's zone (hours, minutes and
    // seconds, whatever the name says).
    static std::string coverUnixtime2HHmm(int unixTime);

    int Year = 1970;
    int Month = 1;   // 1-12
    int Day = 1;     // 1-31
    int Hour = 0;    // 0-23
    int Minutes = 0; // 0-59
    int Second = 0;  // 0-59
    int Weekday = 5; // 1 Sunday ... 7 Saturday
};
