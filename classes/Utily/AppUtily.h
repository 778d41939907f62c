#pragma once
// The application's toolbox: class methods only: colours from hex text,
// alerts, bundle images and image operations, text sizes, the account
// validators, URL texts, dates read against the server clock, versions,
// device facts, the network status, the first-run flag and the backup mark
// of a file.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "ui/Color.h"

namespace ui {
class AlertViewDelegate;
class Image;
struct Font;
struct Rect;
struct Size;
} // namespace ui

// An opaque colour, components 0 to 1.
struct HexColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    operator ui::Color() const { return ui::Color::rgba(red, green, blue, alpha); }
};

class AppUtily {
public:
    AppUtily() = delete;

    // "#RRGGBB" or "RRGGBB" (with a "#" anywhere, the first character goes).
    // A pair that is not hexadecimal counts as 0; fewer than six characters
    // give black.
    static HexColor hex2RGB(const std::string& text);

    // --- Alerts, shown at once: titled with the string table's "prompt",
    // carrying tag; the delegate hears the pressed index (cancel is 0).
    // One cancel button "ok".
    static void showOKAlertView(int tag, ui::AlertViewDelegate* delegate, const std::string& message);
    // Cancel "cancel" (0) and "ok" (1), from the string table.
    static void showOKCancelAlertView(int tag, ui::AlertViewDelegate* delegate, const std::string& message);
    // Cancel cancelText (0) and okText (1), used as given.
    static void showCustomOkCancelAlertView(int tag, ui::AlertViewDelegate* delegate, const std::string& message,
                                            const std::string& okText, const std::string& cancelText);

    // --- Images
    // A bundle file ("a/b.png"): its "@2x" file only on a screen of scale
    // exactly 2 (when it exists), else the plain file; null when missing.
    static ui::Image loadBundleImage(const std::string& name);
    // One point filled with the colour.
    static ui::Image createImageWithColor(const ui::Color& color);
    // The image scaled by the smaller ratio and centred (origin cut to whole
    // points) on black; null for an empty target.
    static ui::Image scaleToSize(const ui::Size& size, const ui::Image& image);
    // The image stretched over size; null for an empty target.
    static ui::Image imageWithImageSimple(const ui::Image& image, const ui::Size& size);
    // The part of the image inside rect (pixels), clipped to the image;
    // null when nothing of it lies inside.
    static ui::Image getSubImage(const ui::Image& image, const ui::Rect& rect);
    // The image drawn into an RGBA bitmap of size (one pixel a point) with
    // corners of 10 x cor points; null for an empty size or image.
    static ui::Image createRoundedRectImage(const ui::Image& image, const ui::Size& size, int cor);
    // Writes the image as PNG to Caches/files/<number>.png (number: the
    // image's identity) and returns the path; "" when it cannot.
    static std::string saveImage(const ui::Image& image);

    // Width and height of text in font, wrapped at word boundaries within
    // width, with no height limit; zero for a missing text.
    static ui::Size calculateStringHeight(const std::optional<std::string>& text, const ui::Font& font, double width);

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
    // Whether an outside address may be opened, loaded in a web view or
    // fetched: an absolute http or https address with a host.
    static bool isWebAddress(const std::string& address);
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
    // The main screen's current mode is exactly 640 x 1136 pixels (a screen
    // that reports no mode is not tall).
    static bool isTallScreen();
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
