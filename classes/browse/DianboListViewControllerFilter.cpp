// The filter panel under the sort row: one strip of options per dimension
// of the category. Its first opening applies the first option of every
// dimension (only of the first one in a category of kind "3") and loads;
// an option tap replaces its dimension's choice and loads; scrolling a
// sorted or filtered list by 50 points tucks the panel away or brings it
// back.
#include <algorithm>
#include <cmath>

#include "DianboListViewController.h"
#include "foundation/ListItems.h"
#include "foundation/TextNumbers.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextMetrics.h"

namespace {

constexpr double kRowStep = 28;
constexpr double kStripHeight = 25;
constexpr double kScrollToToggle = 50;

bool isLetterDimension(const std::string& title)
{
    return title.find("字母") != std::string::npos;
}

} // namespace

ui::View* DianboListViewController::shaixuanBootView() const
{
    return m_shaixuanBootView.get();
}

// Finds a button by the tags initShaixuanView gave out, strip first, then option. Null is a normal
// answer, when the panel is not built yet or the indices name no option, so callers test it.
ui::Button* DianboListViewController::optionButton(int dimension, int option) const
{
    if (!m_shaixuanBootView)
        return nullptr;
    ui::View* strip = m_shaixuanBootView->viewWithTag(kStripTagBase + dimension);
    if (!strip)
        return nullptr;
    for (const ui::ViewPtr& v : strip->subviews())
        if (v->tag() == kOptionTagBase + option)
            return dynamic_cast<ui::Button*>(v.get());
    return nullptr;
}

void DianboListViewController::deselectAllOptions()
{
    for (int d = 0; d < (int)shaixuanArray.size(); d++)
        for (int j = 0; j < (int)shaixuanArray[(size_t)d]->lists.size(); j++)
            if (ui::Button* b = optionButton(d, j))
                b->setSelected(false);
}

// Works from the stored resting place of the list, not from its present frame, so repeated calls
// do not add up. With three dimensions a shown panel is 84 high: the list starts 94 lower and is
// 94 shorter, and its bottom edge stays put. Asking for open without a panel gives the resting
// place.
void DianboListViewController::placeListForPanel(bool open)
{
    ui::TableView* list = dataTableView();
    ui::Rect f = list->frame();
    if (open && m_shaixuanBootView) {
        double h = m_shaixuanBootView->frame().height();
        list->setFrame(ui::Rect(f.x(), srcDataTableViewY + h + 10, f.width(),
                                srcDataTableViewH - h - 10 - bottomBannerShare()));
    } else {
        list->setFrame(ui::Rect(f.x(), srcDataTableViewY, f.width(), srcDataTableViewH - bottomBannerShare()));
    }
}

void DianboListViewController::removeShaixuanView()
{
    m_shaixuanViewInit = false;
    isShowingWeidu = false;
    if (m_shaixuanBootView)
        m_shaixuanBootView->removeFromSuperview();
    m_shaixuanBootView.reset();
}

void DianboListViewController::initShaixuanView()
{
    // listPageReply calls this after a page, so a panel built with dimensions must stay as it is,
    // or the marked options would be lost.
    if (m_shaixuanViewInit)
        return;
    // Without dimensions the panel is only a placeholder 5 points high and the flag stays down, so
    // the call from shaixuanDataReply can replace it.
    if (!shaixuanArray.empty())
        m_shaixuanViewInit = true;
    const double H = kRowStep * (double)shaixuanArray.size();
    srcShaixunViewHeight = H;
    view()->setClipsToBounds(true);
    if (m_shaixuanBootView)
        m_shaixuanBootView->removeFromSuperview();
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width();
    double top = topBarHeight() + tabCatScrollView()->frame().height() + lanmuFilterScrollView()->frame().height();
    m_shaixuanBootView = std::make_shared<ui::View>(ui::Rect(0, top, W, H + 5));
    m_shaixuanBootView->setBackgroundColor(ui::Color::clear());
    // The tag keeps the full height because showing and hiding set the frame's height to 0;
    // showShaixuanView reads it back from here.
    m_shaixuanBootView->setTag((int)H);
    m_shaixuanBootView->setHidden(true);
    double rowsW = W - dataTableView()->frame().x();
    m_shaixuanView = std::make_shared<ui::View>(ui::Rect(0, 0, rowsW, H));
    m_shaixuanView->setBackgroundColor(ui::Color::clear());
    m_shaixuanView->setTag(kRowsViewTag);
    m_shaixuanBootView->addSubview(m_shaixuanView);
    view()->insertSubviewAbove(m_shaixuanBootView, dataTableView());

    const ui::Font font = ui::Font::system(17);
    for (size_t d = 0; d < shaixuanArray.size(); d++) {
        const ShaixuanModel& dimension = *shaixuanArray[d];
        auto caption = std::make_shared<ui::Label>(ui::Rect(0, kRowStep * (double)d, 0, kStripHeight));
        caption->setText(dimension.title);
        caption->setTextColor(ui::Color::whiteColor());
        caption->setFont(font);
        caption->setBackgroundColor(ui::Color::clear());
        m_shaixuanView->addSubview(caption);
        auto strip = std::make_shared<ui::ScrollView>(
            ui::Rect(2, kRowStep * (double)d + 1, rowsW - 8, kStripHeight));
        strip->setTag(kStripTagBase + (int)d);
        strip->setBackgroundColor(ui::Color::clear());
        strip->showsHorizontalScrollIndicator = false;
        strip->showsVerticalScrollIndicator = false;
        strip->scrollsToTop = false;
        const bool letters = isLetterDimension(dimension.title);
        double x = 6;
        for (size_t j = 0; j < dimension.lists.size(); j++) {
            const std::string& title = dimension.lists[j]->title;
            // Letters after the first option are all 30 wide; that first option, like those of
            // other dimensions, is measured from its text.
            double w = letters && j > 0 ? 30 : ui::TextMetrics::size(title, font, ui::Size(200, ui::kInfinity)).width;
            auto b = std::make_shared<ui::Button>(ui::Rect(x, 0, w, kStripHeight));
            b->setTitle(title, ui::StateNormal);
            b->titleLabel()->setFont(font);
            b->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
            b->setTitleColor(ui::Color::pattern("tabcat_line.png"), ui::StateHighlighted);
            b->setTitleColor(ui::Color::pattern("tabcat_line.png"), ui::StateSelected);
            for (unsigned state : {(unsigned)ui::StateNormal, (unsigned)ui::StateHighlighted, (unsigned)ui::StateSelected})
                b->setBackgroundImage(ui::Image::named("empty.png"), state);
            b->setTag(kOptionTagBase + (int)j);
            // The disabled title carries the two tags as text and is parsed again by
            // shaixuanViewBtnClicked. Changing its form (strip tag, dash, option tag) means
            // changing that method too.
            b->setTitle(std::to_string(kStripTagBase + (int)d) + "-" + std::to_string(kOptionTagBase + (int)j),
                        ui::StateDisabled);
            b->addTarget(this, action(&DianboListViewController::shaixuanViewBtnClicked), ui::TouchUpInside);
            strip->addSubview(b);
            // Rounded down so the next button starts on a whole point: a measured width of 34.4 at
            // 6 gives 55.4, hence 55. A letter at 46 puts the next one at 86.
            x = std::floor(x + w + (letters ? 10 : 15));
        }
        strip->setContentSize(ui::Size(x, kStripHeight));
        m_shaixuanView->addSubview(strip);
        // Separators stand between rows only, so the last row has none. The first lies at 26, just
        // where the first strip ends.
        if (d + 1 < shaixuanArray.size()) {
            auto line = std::make_shared<ui::ImageView>(ui::Rect(0, kRowStep * (double)(d + 1) - 2, rowsW, 1));
            line->setImage(ui::Image::named("lanmu－xialacaidan－line.png"));
            m_shaixuanView->addSubview(line);
        }
    }
}

// Closes an open panel, else opens it. The button's tag tells whether the filter has been applied:
// 0 after the button is built or a sort is tapped, 1 once the first options have been requested,
// and with 1 opening loads nothing.
void DianboListViewController::shaixuanBtnClicked(ui::Control*)
{
    if (!m_shaixunBtn || !_model)
        return;
    if (isShowingWeidu) {
        hideShaixuanView();
        // Closing keeps the button selected; latestHotBtnClicked, which also closes the panel
        // through here, switches it off afterwards.
        m_shaixunBtn->setSelected(true);
        placeListForPanel(false);
        return;
    }
    showShaixuanView();
    placeListForPanel(true);
    if (m_shaixunBtn->tag() != 0)
        return;
    for (int tag : {kSortHotTag, kSortLatestTag})
        if (ui::Button* b = sortButton(tag))
            b->setSelected(false);
    // State 2 makes listPageReply read the reply as a filtered list, and show type 1 keeps its
    // first item among the rows instead of leaving it out as the big one.
    viewStatus = 2;
    curShowType = 1;
    // Category 3 loads the address of a single option, the one at i1 and i2, so one mark is
    // enough. Other categories combine one choice per dimension: two dimensions give "0-0" and
    // "1-0".
    if (isCategory3()) {
        if (ui::Button* first = optionButton(0, 0))
            first->setSelected(true);
        shaixuanKeywordArray.push_back("0-0");
        i1 = i2 = 0;
    } else {
        for (int d = 0; d < (int)shaixuanArray.size(); d++) {
            shaixuanKeywordArray.push_back(std::to_string(d) + "-0");
            if (ui::Button* first = optionButton(d, 0))
                first->setSelected(true);
        }
    }
    loadShaixuanPageData(true);
    m_shaixunBtn->setTag(1);
}

void DianboListViewController::showShaixuanView()
{
    if (!m_shaixuanBootView || !m_shaixunBtn)
        return;
    m_shaixuanBootView->setHidden(false);
    m_shaixuanBootView->setAlpha(0);
    m_shaixunBtn->setSelected(true);
    isShowingWeidu = true;
    ui::Rect f = m_shaixuanBootView->frame();
    // Starts from height 0 and grows to the height kept in the tag; the frame's own height may be
    // 0 from the last hiding.
    m_shaixuanBootView->setFrame(ui::Rect(f.x(), f.y(), f.width(), 0));
    std::weak_ptr<ui::View> panel = m_shaixuanBootView;
    ui::animate(
        0,
        [this, f] {
            m_shaixuanBootView->setFrame(ui::Rect(f.x(), f.y(), f.width(), m_shaixuanBootView->tag()));
            placeListForPanel(true);
            m_shaixuanBootView->setAlpha(1);
        },
        [panel](bool) {
            if (auto p = panel.lock()) {
                p->setHidden(false);
                p->setAlpha(1);
            }
        });
}

void DianboListViewController::hideShaixuanView()
{
    if (!m_shaixuanBootView || !m_shaixunBtn)
        return;
    m_shaixunBtn->setUserInteractionEnabled(false);
    isShowingWeidu = false;
    m_shaixuanBootView->setHidden(true);
    std::weak_ptr<DianboListViewController> weak = self();
    std::weak_ptr<ui::View> panel = m_shaixuanBootView;
    ui::animate(
        0,
        [this] {
            ui::Rect f = m_shaixuanBootView->frame();
            m_shaixuanBootView->setFrame(ui::Rect(f.x(), f.y(), f.width(), 0));
            placeListForPanel(false);
        },
        [weak, panel](bool) {
            auto s = weak.lock();
            auto p = panel.lock();
            if (!s || !p)
                return;
            p->setHidden(true);
            p->setAlpha(0);
            s->isShowingWeidu = false;
            if (ui::Button* b = s->shaixunBtn()) {
                b->setUserInteractionEnabled(true);
                if (auto* arrow = dynamic_cast<ui::Button*>(b->viewWithTag(kArrowTag))) {
                    arrow->setSelected(false);
                    arrow->setEnabled(false);
                }
            }
        });
}

void DianboListViewController::shaixuanViewBtnClicked(ui::Control* sender)
{
    auto* b = dynamic_cast<ui::Button*>(sender);
    if (!b || !_model)
        return;
    for (int tag : {kSortHotTag, kSortLatestTag})
        if (ui::Button* s = sortButton(tag))
            s->setSelected(false);
    if (isCategory3())
        deselectAllOptions();
    viewStatus = 2;
    curShowType = 1;
    std::string name = b->title(ui::StateDisabled);
    size_t dash = name.find('-');
    if (dash == std::string::npos)
        return;
    // Taking off the tag bases leaves indices from 0: the third option of the second dimension
    // gives i1 = 1 and i2 = 2.
    i1 = (int)fnd::leadingInteger(name.substr(0, dash)) - kStripTagBase;
    i2 = (int)fnd::leadingInteger(name.substr(dash + 1)) - kOptionTagBase;
    bool reset = false;
    // Takes out this dimension's earlier choice. With "0-3" and "1-0" stored, a tap on option 5 of
    // dimension 0 leaves "1-0" and then "0-5"; the changed order does no harm, as each choice
    // names its dimension.
    for (auto it = shaixuanKeywordArray.begin(); it != shaixuanKeywordArray.end(); ++it) {
        size_t m = it->find('-');
        if (m == std::string::npos || fnd::leadingInteger(it->substr(0, m)) != i1)
            continue;
        int o = (int)fnd::leadingInteger(it->substr(m + 1));
        if (ui::Button* old = optionButton(i1, o))
            old->setSelected(false);
        // Erasing makes the iterator invalid, so the loop must end with the break below and not
        // step on.
        shaixuanKeywordArray.erase(it);
        if (o == i2) {
            // The dimension's chosen option again: back to its first one.
            shaixuanKeywordArray.push_back(std::to_string(i1) + "-0");
            if (ui::Button* first = optionButton(i1, 0))
                first->setSelected(true);
            // Category 3 loads by i2 and not by the stored choices, so the index has to follow the
            // reset.
            if (isCategory3())
                i2 = 0;
            reset = true;
        }
        break;
    }
    if (!reset) {
        std::string choice = std::to_string(i1) + "-" + std::to_string(i2);
        if (std::find(shaixuanKeywordArray.begin(), shaixuanKeywordArray.end(), choice) == shaixuanKeywordArray.end())
            shaixuanKeywordArray.push_back(choice);
        b->setSelected(true);
        // Brings the tapped button's neighbours into view, so that there is something to tap on
        // either side. At an end of the strip one neighbour is missing and its rect stays as
        // constructed.
        if (auto* strip = dynamic_cast<ui::ScrollView*>(b->superview())) {
            ui::Rect prev, next;
            for (const ui::ViewPtr& v : strip->subviews()) {
                if (v->tag() == b->tag() - 1)
                    prev = v->frame();
                if (v->tag() == b->tag() + 1)
                    next = v->frame();
            }
            ui::animate(0.3, [strip, prev, next] {
                double o = strip->contentOffset().x, w = strip->frame().width();
                // A neighbour cut off on the left wins and is put at the left edge. Otherwise, in
                // a strip 300 wide at offset 0, a next button from 290 to 330 moves the offset to
                // 35.
                if (o > prev.x())
                    strip->setContentOffset(ui::Point(prev.x(), 0));
                else if (next.x() + next.width() - o > w)
                    strip->setContentOffset(ui::Point(next.x() + next.width() - w + 5, 0));
            });
        }
    }
    showBusy();
    loadShaixuanPageData(true);
}

void DianboListViewController::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    if (&scrollView != dataTableView() || (viewStatus != 1 && viewStatus != 2) || !m_shaixunBtn)
        return;
    // Only a person's scroll takes the button's touches, and its end gives
    // them back; the screen's own scrolls (a reply's return to the top, a
    // pull's inset) have no end that would. A scroll of the screen's own
    // that cuts a person's short (a refresh stops the bounce) ends it.
    if (scrollView.isDragging() || scrollView.isDecelerating()) {
        m_shaixunBtn->setUserInteractionEnabled(false);
        m_scrollTookFilter = true;
    } else if (m_scrollTookFilter) {
        m_scrollTookFilter = false;
        m_shaixunBtn->setUserInteractionEnabled(true);
    }
    double d = scrollView.contentOffset().y - lastOffsetY;
    // The distance counts from lastOffsetY, which stays unchanged here: from 200, reaching 250
    // hides the panel and 150 shows it. The flag test stops the call from repeating while the
    // scroll goes on past the mark.
    if (d >= kScrollToToggle && isShowingWeidu)
        hideShaixuanView();
    else if (d <= -kScrollToToggle && !isShowingWeidu)
        showShaixuanView();
}
