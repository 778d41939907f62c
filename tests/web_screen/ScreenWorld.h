#pragma once
// The screen front end under test without a browser: a fresh application
// with a 320 x 568 screen at scale 2 and its window made key and visible,
// the pictures and the input of the screen, and helpers that read the
// published pictures back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "TempRoot.h"
#include "TestWait.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/RunLoop.h"
#include "screen/ScreenInput.h"
#include "screen/ScreenPictures.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace screentest {

inline bool near(const ui::Color& c, const ui::Color& want, double tolerance = 0.1)
{
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

// Where pictures go for a person to open.
inline std::string artefact(const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(QIRO_BINARY_DIR) / "test-artefacts" / "web_screen";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

inline std::string describe(const ui::Color& c)
{
    return "rgb(" + std::to_string((int)std::lround(c.r * 255)) + "," + std::to_string((int)std::lround(c.g * 255)) +
           "," + std::to_string((int)std::lround(c.b * 255)) + ")";
}

// Resets what the platform keeps between screens of one process.
inline void freshPlatform()
{
    fnd::Device::current().reset();
    fnd::Device::current().setSystemVersion("7.0");
    ui::Screen::main().configure(ui::Size(320, 568), 2);
    ui::Application::shared().reset();
    ui::AlertView::clearRecords();
    ui::Keyboard::shared().reset();
}

// The real clock with the time of day held where it was at the start: the
// status bar shows the time, and a minute turning while a test waits on an
// unchanged screen would draw a new picture.
class HeldTimeOfDayClock : public fnd::RealClock {
public:
    double wallTime() const override { return m_wall; }

private:
    double m_wall = fnd::RealClock().wallTime();
};

} // namespace screentest

class ScreenWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_realClock)
            fnd::setClock(std::make_shared<screentest::HeldTimeOfDayClock>());
        else
            m_clock = &fnd::useVirtualClock();
        screentest::freshPlatform();
        m_window = std::make_shared<ui::Window>();
        m_window->setBackgroundColor(ui::Color::whiteColor());
        m_window->makeKeyAndVisible();
        m_pictures = std::make_unique<ui::ScreenPictures>();
        m_input = std::make_unique<ui::ScreenInput>(*m_pictures);
    }

    void TearDown() override
    {
        m_input.reset();
        m_pictures.reset();
        m_window.reset();
    }

    // Draws now and waits until the encoder has published whatever that
    // made; the main picture as decoded from its JPEG.
    ui::Image draw()
    {
        m_pictures->drawNow();
        EXPECT_TRUE(qtest::WaitUntil([&] { return m_pictures->settled(); }));
        return mainPicture();
    }

    ui::Image mainPicture() const
    {
        ui::ScreenStatus s = m_pictures->status();
        std::shared_ptr<const std::string> jpeg = s.main.jpeg();
        return jpeg ? ui::Image::fromData(*jpeg, 2) : ui::Image();
    }

    // The colour at a point of the picture (points, as shown).
    static ui::Color at(const ui::Image& img, ui::Point p)
    {
        double s = img.scale();
        return img.pixel((int)std::floor(p.x * s), (int)std::floor(p.y * s));
    }

    // A person's touch at picture points.
    void touch(ui::ScreenEvent::Kind kind, ui::Point p)
    {
        ui::ScreenEvent e;
        e.kind = kind;
        e.at = p;
        m_input->apply(e);
    }

    void tap(ui::Point p)
    {
        touch(ui::ScreenEvent::Kind::TouchDown, p);
        m_loop.runFor(0.05);
        touch(ui::ScreenEvent::Kind::TouchUp, p);
        m_loop.runFor(0.4);
    }

    void send(ui::ScreenEvent::Kind kind, const std::string& text = "")
    {
        ui::ScreenEvent e;
        e.kind = kind;
        e.text = text;
        m_input->apply(e);
    }

    // A view's middle on the picture.
    ui::Point middleOf(const ui::View& v) const
    {
        return m_pictures->geometry().toPicture(v.convertRect(v.bounds(), nullptr).center());
    }

    TempRoot m_root;
    // Fixtures that serve a browser run the loop on the real clock (the time
    // of day held).
    bool m_realClock = false;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<ui::Window> m_window;
    std::unique_ptr<ui::ScreenPictures> m_pictures;
    std::unique_ptr<ui::ScreenInput> m_input;
};
