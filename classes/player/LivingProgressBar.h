#pragma once
// The thin on-air bar of live-channel rows: a clear strip with one fill
// from the left edge showing how far the programme on air has run.
#include <memory>

#include "ui/Label.h"
#include "ui/View.h"

class LivingProgressBar : public ui::View {
public:
    explicit LivingProgressBar(const ui::Rect& frame);
    const char* className() const override { return "LivingProgressBar"; }

    // The fill's width becomes progress x width / maxValue (not capped at
    // the bar's width), 0 when maxValue is below 1 or progress below 0; set
    // inside a zero-length animation.
    void setProgress(int progress, int maxValue);
    const ui::Label& fill() const { return *m_fill; }

private:
    std::shared_ptr<ui::Label> m_fill;
};
