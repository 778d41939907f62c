// The toolbox's view side: the standard alerts, bundle images, image
// operations and text sizes.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "AppUtily.h"
#include "StringManager.h"
#include "foundation/Paths.h"
#include "ui/AlertView.h"
#include "ui/Canvas.h"
#include "ui/Image.h"
#include "ui/Screen.h"

namespace {

// The one path behind the three public alerts, which differ only in their buttons. The tag is set
// before the alert shows, so a delegate serving several alerts can tell them apart from the start.
void showAlert(int tag, ui::AlertViewDelegate* delegate, const std::string& message, const std::string& cancel,
               const std::vector<std::string>& others)
{
    std::string title = StringManager::sharedLanguageManager().stringWithLanguageKey("prompt");
    auto alert = ui::AlertView::make(title, message, delegate, cancel, others);
    alert->tag = tag;
    alert->show();
}

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

// Guards the canvas sizes below: zero, negative, infinite and NaN sides are all refused, and the
// callers then return an empty image or draw nothing.
bool usable(const ui::Size& s)
{
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
}

} // namespace

void AppUtily::showOKAlertView(int tag, ui::AlertViewDelegate* delegate, const std::string& message)
{
    // The single OK button takes the cancel place, so the list of other buttons stays empty.
    showAlert(tag, delegate, message, text("ok"), {});
}

void AppUtily::showOKCancelAlertView(int tag, ui::AlertViewDelegate* delegate, const std::string& message)
{
    // Here OK is the first of the other buttons and cancel keeps its own place, so a delegate
    // cannot treat OK as it does in showOKAlertView.
    showAlert(tag, delegate, message, text("cancel"), {text("ok")});
}

void AppUtily::showCustomOkCancelAlertView(int tag, ui::AlertViewDelegate* delegate, const std::string& message,
                                           const std::string& okText, const std::string& cancelText)
{
    showAlert(tag, delegate, message, cancelText, {okText});
}

ui::Image AppUtily::loadBundleImage(const std::string& name)
{
    std::string folder = fnd::Paths::bundle();
    std::string plain = folder + "/" + name;
    if (ui::Screen::main().scale() == 2.0) {
        std::filesystem::path p(name);
        std::filesystem::path twice = p.parent_path() / (p.stem().string() + "@2x" + p.extension().string());
        std::string doublePath = folder + "/" + twice.string();
        std::error_code ec;
        if (std::filesystem::is_regular_file(doublePath, ec))
            return ui::Image::fromFile(doublePath, 2.0);
    }
    return ui::Image::fromFile(plain);
}

ui::Image AppUtily::createImageWithColor(const ui::Color& color)
{
    // A single point is enough for a plain colour, as the image can be stretched to any size.
    return ui::Image::withColor(color, ui::Size(1, 1));
}

ui::Image AppUtily::scaleToSize(const ui::Size& size, const ui::Image& image)
{
    if (!usable(size))
        return ui::Image();
    ui::Canvas canvas(size, 1);
    canvas.setFillColor(ui::Color::black());
    canvas.fillRect(ui::Rect(0, 0, size.width, size.height));
    ui::Size from = image.size();
    // An empty picture leaves the black background alone.
    if (usable(from)) {
        // The smaller ratio fits the whole picture inside and keeps its proportions. A 200 x 100
        // picture in 100 x 100 gets min(0.5, 1) = 0.5, is drawn 100 x 50 at (0, 25), and leaves
        // black bars above and below.
        double ratio = std::min(size.width / from.width, size.height / from.height);
        double w = from.width * ratio, h = from.height * ratio;
        double x = std::trunc((size.width - w) / 2), y = std::trunc((size.height - h) / 2);
        canvas.drawImage(image, ui::Rect(x, y, w, h));
    }
    return canvas.image();
}

// Unlike scaleToSize, this stretches the picture to the full size without keeping its proportions,
// and paints no background.
ui::Image AppUtily::imageWithImageSimple(const ui::Image& image, const ui::Size& size)
{
    if (!usable(size))
        return ui::Image();
    ui::Canvas canvas(size, 1);
    if (usable(image.size()))
        canvas.drawImage(image, ui::Rect(0, 0, size.width, size.height));
    return canvas.image();
}

ui::Image AppUtily::getSubImage(const ui::Image& image, const ui::Rect& rect)
{
    if (image.isNull() || image.scale() <= 0 || !usable(rect.size))
        return ui::Image();
    // The rectangle comes in pixels while cropped() is given points: at scale 2, (20, 10, 100, 60)
    // becomes (10, 5, 50, 30).
    double s = image.scale();
    ui::Image part = image.cropped(ui::Rect(rect.x() / s, rect.y() / s, rect.width() / s, rect.height() / s));
    if (part.isNull())
        return part;
    // The part is counted in pixels: one pixel a point, as the rectangle was.
    const uint32_t* px = part.pixelData();
    // The pixels are copied because the new image is handed a vector of its own, while px still
    // belongs to part.
    std::vector<uint32_t> pixels(px, px + (size_t)part.pixelWidth() * part.pixelHeight());
    return ui::Image::fromPixels(part.pixelWidth(), part.pixelHeight(), std::move(pixels), 1);
}

ui::Image AppUtily::createRoundedRectImage(const ui::Image& image, const ui::Size& size, int cor)
{
    if (!usable(size) || image.isNull())
        return ui::Image();
    ui::Canvas canvas(size, 1);
    canvas.drawImage(image, ui::Rect(0, 0, size.width, size.height));
    // The corner arcs are drawn in a space scaled by the 10 x 10 oval: a
    // radius of cor there is 10 x cor points here.
    return canvas.image().roundedClip(10.0 * std::max(cor, 0));
}

std::string AppUtily::saveImage(const ui::Image& image)
{
    if (image.isNull())
        return "";
    std::string folder = fnd::Paths::caches() + "/files";
    if (!fnd::Paths::makeFolders(folder))
        return "";
    // The number comes from the address of the pixel buffer, not from the picture's content. The
    // mask keeps 31 bits, so it is never negative, and the longest name, "/2147483647.png", fits
    // the 32 bytes.
    int number = (int)(std::hash<const void*>{}(image.pixelData()) & 0x7fffffff);
    char file[32];
    std::snprintf(file, sizeof file, "/%d.png", number);
    std::string path = folder + file;
    std::error_code ec;
    // A file left under the same number is removed first; that none exists is no error, so ec is
    // not looked at.
    std::filesystem::remove(path, ec);
    return image.writePng(path) ? path : "";
}
