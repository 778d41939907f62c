#pragma once
// The application's toolbox: class methods only. This part holds what needs
// no view: colours from hex text, the account validators, URL texts, dates
// read against the server clock, versions, device facts, the network status,
// the first-run flag, text measurement and the backup mark of a file.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Dates.h"
#include "foundation/Json.h"

// An opaque colour, components 0 to 1.
struct HexColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

class AppUtily {
public:
    AppUtily() = delete;

    // "#RRGGBB" or "RRGGBB". A pair that is not hexadecimal, or is missing
    // from a short text, counts as 0.
    static HexColor hex2RGB(const std::string& text);

    // Validators (ICU regular expressions; a match must cover the whole text).
    // 11 ASCII digits: 13x, 15x but 154, or 18x, then 8 digits.
    static bool verifyMobile(const std::string& text);
    // 11 ASCII digits starting with one of the mobile operator's 16 prefixes.
    static bool verifyChinaMobile(const std::string& text);
    static bool verifyEmail(const std::string& text);
    // 6 to 16 ASCII letters or digits.
    static bool verifyPassword(const std::string& text);
    static bool verifyNickName(const std::string& text) { return true; }

    // Scheme ("http://" or "https://" when the address starts with it) and
    // host (up to the first "/", "?" or "#").
    static std::string parserUrlDomain(const std::string& address);
    // Percent escapes for UTF-8; reserved characters stay.
    static std::string URLEncode1(const std::string& text);
    // Encodings URLencode knows (the platform's numbers).
    static constexpr unsigned kUTF8StringEncoding = 4;
    static constexpr unsigned kGB18030StringEncoding = 0x80000632;
    // Percent escapes for the encoding, then ; / ? : @ & = + $ , ! ' ( ) *
    // escaped as well. "" for an encoding it does not know or a text the
    // encoding cannot hold.
    static std::string URLencode(const std::string& text, unsigned stringEncoding);

    // Dates: fields read in UTC, where the server clock keeps its wall time.
    // Server today at 00:00:00 plus seconds; nullopt while the clock is unset.
    static std::optional<fnd::Date> getDate(double seconds);
    static std::string splitDateToHM(fnd::Date date);  // "HH:mm"
    static std::string splitDateToYMD(fnd::Date date); // "yyyyMMdd"
    // Weekday as text: "1" Sunday to "7" Saturday.
    static std::string getWeek(fnd::Date date);
    // Same year, month and day as the server clock (NO while it is unset).
    static bool isToday(fnd::Date date);
    // "HH:MM:SS" (hours unbounded) and "MM:SS" (minutes unbounded);
    // negative seconds count as 0.
    static std::string formatTime(int seconds);
    static std::string formatTime2(int seconds);
    // 31, 30, or February's 28 or 29 for any other month value.
    static int howManyDaysInThisMonth(int year, int month);

    // The bundle's "CFBundleVersion" as text.
    static std::string getQiroVersion();
    // The bundle's "versionCode" as stored (null when absent).
    static fnd::Json getQiroVersionCode();
    // "_ipad_<code>_v (<model>; <system> <version>; <locale>)", built once.
    static std::string getUserAgent();
    static std::string getMachineInfo();
    static bool isSimulator();
    static int screenW();
    static int screenH();
    // "**used: U free: F total: T***" in units of 100000 bytes, or
    // "Failed to fetch vm statistics".
    static std::string memoryReport();
    // Writes memoryReport() to the debug log.
    static void print_free_memory();
    // 0 none, 1 Wi-Fi, 2 cellular: the current status of the monitor of the
    // service's home host (never a blocking lookup).
    static int getNetworkStatus();
    // YES only the first time it is asked after installation (saved at once).
    static bool isFirstRun();

    // The height of text in the system font of that size, wrapped at word
    // boundaries within width, with no height limit; 0 for a missing text.
    static double heightForString(const std::optional<std::string>& text, double fontSize, double width);

    // Marks a file or folder to be left out of the device backup (the
    // extended attribute "user.com.apple.MobileBackup", one byte 1). False
    // when the attribute cannot be set (a missing path, a file system
    // without user attributes).
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);

    // Version texts compared component by component as numbers ("10.0" is
    // after "7.0"): negative, 0 or positive. The one comparison to use.
    static int compareVersion(const std::string& a, const std::string& b);
    // The system version compared with v ("7.0"): not lower.
    static bool isSystemVersionAtLeast(const std::string& v);
};
