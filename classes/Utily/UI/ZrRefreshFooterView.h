#pragma once
// The load-more footer: it sits right under a list's content (or under its
// visible bottom when the content is shorter), asks for the next page when
// the list is pulled up past it and let go, and says when all is loaded,
// after which pulls change nothing until the owner ends that state.
#include <memory>

#include "ZrRefreshBaseView.h"

class ZrRefreshFooterView : public ZrRefreshBaseView {
public:
    // A new footer with an empty frame, in state 2.
    static std::shared_ptr<ZrRefreshFooterView> footer();
    ZrRefreshFooterView();
    const char* className() const override { return "ZrRefreshFooterView"; }

    // Also follows the list's content size and places the footer.
    void setScrollView(const std::shared_ptr<ui::ScrollView>& scrollView) override;
    // The offset at which the end of the content reaches the list's bottom.
    double validY() const override;
    int viewType() const override { return kViewTypeFooter; }

protected:
    void stateDidChange(int oldState, int newState) override;
    void observeValueForKeyPath(const std::string& keyPath) override;

private:
    // (0, max(content height, list height), list width, 65).
    void place();
};
