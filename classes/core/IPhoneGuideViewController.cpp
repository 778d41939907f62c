/*
 * Lays the guide's pictures side by side and watches for the user to finish with them. Each scroll
 * report writes the current page into the hidden page control, and the tap handler reads it back
 * to decide whether a tap counts. Both ways out meet in leave, which runs once per instance
 * because its flag is never reset.
 */
#include "IPhoneGuideViewController.h"

#include <cmath>
#include <cstdio>

#include "AppUtily.h"
#include "foundation/Format.h"
#include "ui/Animation.h"
#include "ui/ImageView.h"
#include "ui/PageControl.h"
#include "ui/Screen.h"

namespace {

bool isTallRetinaMode()
{
    // Compared in pixels and for exactly this mode: any other screen, a larger one included, gets
    // the 480-point pages.
    return ui::Screen::main().currentMode().size == ui::Size(640, 1136);
}

} // namespace

IPhoneGuideViewController::IPhoneGuideViewController() : ui::ViewController(kNibName) {}

IPhoneGuideViewController::~IPhoneGuideViewController()
{
    // The scroll view is held weakly and may be gone, or may have been given another delegate,
    // which must then stay.
    if (auto sv = guideScrollView(); sv && sv->delegate() == this)
        sv->setDelegate(nullptr);
    if (m_tap) {
        m_tap->setDelegate(nullptr);
        m_tap->removeTarget(this);
    }
}

double IPhoneGuideViewController::pageHeight()
{
    return isTallRetinaMode() ? 568 : 480;
}

std::string IPhoneGuideViewController::pageImageName(int page)
{
    // Pages count from 0 and pictures from 1: page 3 gives "guidepage04.png", or
    // "guidepage04-h568.png" on the tall screen.
    return fnd::format(isTallRetinaMode() ? "guidepage%02d-h568.png" : "guidepage%02d.png", page + 1);
}

void IPhoneGuideViewController::viewDidLoad()
{
    double W = ui::Screen::main().bounds().width();
    double p = pageHeight();
    auto sv = guideScrollView();
    if (sv) {
        sv->setPagingEnabled(true);
        sv->setDelegate(this);
        sv->showsHorizontalScrollIndicator = false;
        sv->showsVerticalScrollIndicator = false;
        for (int i = 0; i < kPageCount; i++) {
            // The first page keeps the 320-point width of the pictures.
            ui::Rect frame = i == 0 ? ui::Rect(0, 0, 320, p) : ui::Rect(320.0 * i, 0, W, p);
            auto page = std::make_shared<ui::ImageView>(frame);
            page->setImage(AppUtily::loadBundleImage(pageImageName(i)));
            sv->addSubview(page);
        }
    }
    if (auto pc = pageControl()) {
        pc->setNumberOfPages(kPageCount);
        pc->setHidden(true);
    }
    if (sv) {
        // The last page starts at 3 * 320 = 960 and is W wide, so the content ends at W + 960, or
        // 1280 for a width of 320.
        sv->setContentSize(ui::Size(W + 960, sv->frame().height()));
        std::weak_ptr<ui::ViewController> self = weak_from_this();
        m_tap = std::make_shared<ui::TapGestureRecognizer>();
        // Registered under "this" so that the destructor's removeTarget(this) finds it.
        m_tap->addTarget(this, [self](ui::GestureRecognizer& g) {
            if (auto s = self.lock())
                static_cast<IPhoneGuideViewController*>(s.get())->handleSingleTap(g);
        });
        m_tap->setDelegate(this);
        m_tap->setCancelsTouchesInView(false);
        sv->addGestureRecognizer(m_tap);
    }
    ui::ViewPtr v = view();
    v->setFrame(ui::Rect(0, 0, v->frame().width(), p));
}

void IPhoneGuideViewController::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    double width = scrollView.frame().width();
    double x = scrollView.contentOffset().x;
    if (width > 0) {
        if (auto pc = pageControl())
            pc->setCurrentPage((int)(std::trunc(x) / width));
    }
    // At width 320 the offset must exceed 3 * 320 + 80 = 1040, which takes a pull beyond the last
    // page's resting place at 960.
    if (x > 3 * width + kPastLastPage) {
        ui::Rect screen = ui::Screen::main().bounds();
        leave(ui::Rect(-screen.width(), view()->frame().y(), screen.width(), screen.height()));
    }
}

void IPhoneGuideViewController::handleSingleTap(ui::GestureRecognizer& recognizer)
{
    fprintf(stderr, "===handleSingleTap====\n");
    auto pc = pageControl();
    if (pc && pc->currentPage() == kPageCount - 1) {
        ui::Rect screen = ui::Screen::main().bounds();
        leave(ui::Rect(-screen.width(), 0, screen.width(), screen.height()));
    }
}

void IPhoneGuideViewController::leave(const ui::Rect& frame)
{
    // Scroll reports keep coming while the guide slides out: it leaves once.
    if (m_leaving)
        return;
    m_leaving = true;
    ui::ViewPtr v = view();
    // The change block borrows locals by reference and so must run before leave returns. The
    // completion comes later, so it holds the view weakly and skips the removal if it is gone.
    std::weak_ptr<ui::View> weakView = v;
    ui::animate(
        kLeaveDuration, [&] { v->setFrame(frame); },
        [weakView](bool) {
            if (auto gone = weakView.lock())
                gone->removeFromSuperview();
        });
}
