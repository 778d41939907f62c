#pragma once
// The first-run guide: four full-screen pictures swiped through in a paging
// scroll view. A tap on the last one, or a drag on past it by more than 80
// points, slides the guide out to the left and takes it off the window.
#include <memory>

#include "ui/GestureRecognizer.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace ui {
class PageControl;
}

class IPhoneGuideViewController : public ui::ViewController,
                                  public ui::ScrollViewDelegate,
                                  public ui::GestureRecognizerDelegate {
public:
    static constexpr const char* kNibName = "IPhoneGuideViewController";
    static constexpr int kPageCount = 4;
    // How far past the last page a drag must go to end the guide.
    static constexpr double kPastLastPage = 80;
    static constexpr double kLeaveDuration = 0.4;

    IPhoneGuideViewController();
    ~IPhoneGuideViewController() override;
    const char* className() const override { return "IPhoneGuideViewController"; }

    // Registers the interface file "IPhoneGuideViewController".
    static void registerNib();
    // 568 on a 640 x 1136-pixel screen, else 480.
    static double pageHeight();
    // "guidepage0N-h568.png" on a 640 x 1136-pixel screen, else "guidepage0N.png" (N from 1).
    static std::string pageImageName(int page);

    void viewDidLoad() override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void handleSingleTap(ui::GestureRecognizer& recognizer);
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& g, ui::GestureRecognizer& other) override { return true; }

    std::shared_ptr<ui::ScrollView> guideScrollView() const { return m_guideScrollView.lock(); }
    std::shared_ptr<ui::PageControl> pageControl() const { return m_pageControl.lock(); }
    ui::TapGestureRecognizer* tapRecognizer() const { return m_tap.get(); }
    bool isLeaving() const { return m_leaving; }

private:
    // Slides the view to frame over 0.4 s, then removes it; once.
    void leave(const ui::Rect& frame);

    std::weak_ptr<ui::ScrollView> m_guideScrollView;
    std::weak_ptr<ui::PageControl> m_pageControl;
    std::shared_ptr<ui::TapGestureRecognizer> m_tap;
    bool m_leaving = false;
};
