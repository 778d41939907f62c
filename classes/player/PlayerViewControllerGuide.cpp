// A live channel's guide by day: seven day tabs above the portrait guide
// list (three days back to three ahead, today selected), the guide entry
// being played, reminder keys and the once-a-second redraw.
#include <cmath>

#include "AppUtily.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "UITimer.h"
#include "foundation/Format.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"

namespace {

// Builds the row of day tabs, answers which day is selected and which guide entry is playing, and
// redraws the guide lists. Each tab carries its own date as hidden text, so the selected button is
// the only record of the chosen day: a tap moves the selection, reads the date back from it and
// requests that day. The playing entry is held in the model as a date plus an index, and the two
// must change together. The slider view and the guide table have to exist before the tabs are
// built.
constexpr int kFirstTabTag = 10;
// Tabs are 45 wide, so this pitch leaves a gap of 1.6 between neighbours; the seventh starts at
// about 279.6.
constexpr double kTabPitch = 46.6;

// The server clock's now; before it is set, the device's wall clock read
// the same way.
fnd::Date serverNow()
{
    if (auto now = UITimer::nowDate())
        return *now;
    return EPGModel::wallClockDate((int64_t)fnd::Date::now().seconds);
}

// Empty fields are kept, so "a##b" gives "a", "" and "b". Text without the separator comes back
// whole as one part, which is why callers may read element 0 unchecked.
std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

void PlayerViewController::initZhiboEPGView()
{
    const fnd::Date now = serverNow();
    // Rounds down to the start of the day: 1000000 seconds is 11.57 days, so midnight is 950400
    // and the next day's tab gets 1036800.
    const double midnight = std::floor(now.seconds / 86400) * 86400;
    const std::string today = AppUtily::splitDateToYMD(now);
    std::vector<std::string> texts;
    for (int offset = -3; offset <= 3; offset++) {
        const fnd::Date date = offset == 0 ? now : fnd::Date{midnight + offset * 86400.0};
        const std::string ymd = AppUtily::splitDateToYMD(date);
        texts.push_back(fnd::format("%s#player_epg_week_%s#%d", ymd.c_str(), AppUtily::getWeek(date).c_str(),
                                    ymd == today ? 1 : 0));
    }

    StringManager& strings = StringManager::sharedLanguageManager();
    const ui::Color grey = AppUtily::hex2RGB("#636363");
    float x = 0;
    for (size_t i = 0; i < texts.size(); i++) {
        const std::vector<std::string> fields = split(texts[i], '#');
        auto tab = std::make_shared<ui::Button>(ui::Rect(x, 2, 45, 37));
        tab->setTitle(strings.stringWithLanguageKey(fields[1]), ui::StateNormal);
        tab->setTitleColor(grey, ui::StateNormal);
        tab->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
        tab->setTitleColor(ui::Color::whiteColor(), ui::StateSelected);
        tab->setBackgroundColor(ui::Color::clear());
        tab->titleLabel()->setFont(ui::Font::system(18));
        // The disabled title serves as storage for date, language key and today flag;
        // currentShowZhiboEPGDate reads the date back from it. Nothing here disables a tab, so the
        // raw text stays out of sight.
        tab->setTitle(texts[i], ui::StateDisabled);
        // Tags run from 10 to 16. Both the click handler and the date lookup pick out the tabs by
        // a tag of 10 or more.
        tab->setTag(kFirstTabTag + (int)i);
        if (i + 1 < texts.size()) {
            auto line = std::make_shared<ui::ImageView>(
                ui::Rect(tab->frame().width() - 1, 10, 1, tab->frame().height() - 19));
            line->setImage(AppUtily::loadBundleImage("3dianbo－fenge－line.png"));
            line->setBackgroundColor(ui::Color::clear());
            tab->addSubview(line);
        }
        if (fields[2] == "1") {
            tab->setSelected(true);
            // Today reads "今天" in every language.
            tab->setTitle("今天", ui::StateNormal);
            const ui::Rect marker = zhiboEPGSliderView->frame();
            zhiboEPGSliderView->setFrame(ui::Rect(tab->frame().x() - 1, 0, marker.width(), marker.height()));
            // The date is passed directly because this tab is not yet a subview, so
            // currentShowZhiboEPGDate could not find it. A day already held reloads the guide
            // table at once.
            requestZhiboEPGData(fields[0]);
            requestZhiboPindaoData();
        }
        x = (float)((double)x + kTabPitch);
        // The tab keeps the handler, so a weak pointer avoids a cycle of ownership and makes a
        // late tap do nothing once the controller is gone.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        tab->addTarget(
            this,
            [weak](ui::Control& sender) {
                if (auto alive = std::dynamic_pointer_cast<PlayerViewController>(weak.lock()))
                    alive->zhiboEPGTabBtnClicked(static_cast<ui::Button&>(sender));
            },
            ui::TouchUpInside);
        zhiboEPGView->addSubview(tab);
    }
}

void PlayerViewController::zhiboEPGTabBtnClicked(ui::Button& tab)
{
    for (const ui::ViewPtr& v : zhiboEPGView->subviews())
        if (v->tag() >= kFirstTabTag)
            if (auto* b = dynamic_cast<ui::Button*>(v.get()))
                b->setSelected(false);
    tab.setSelected(true);
    // Read only after the new tab is selected, since the date is looked up through the selection.
    const std::string date = currentShowZhiboEPGDate();
    ui::animate(0.3, [&] {
        const ui::Rect marker = zhiboEPGSliderView->frame();
        zhiboEPGSliderView->setFrame(ui::Rect(tab.frame().x() - 1, 0, marker.width(), marker.height()));
    });
    requestZhiboEPGData(date);
}

// Returns an empty string before the guide view exists or while no tab is selected.
std::string PlayerViewController::currentShowZhiboEPGDate() const
{
    if (!zhiboEPGView)
        return "";
    for (const ui::ViewPtr& v : zhiboEPGView->subviews()) {
        auto* b = dynamic_cast<ui::Button*>(v.get());
        if (b && b->tag() >= kFirstTabTag && b->isSelected())
            return split(b->title(ui::StateDisabled), '#')[0];
    }
    return "";
}

// Points into the model's own map rather than at a copy, so use it at once and do not keep it.
// Null means today is not held; a held day may still be empty.
const std::vector<EPGModelPtr>* PlayerViewController::todayEPGArray() const
{
    auto day = _model->zhiboEPGDatas.find(UITimer::yyyyMMdd());
    return day == _model->zhiboEPGDatas.end() ? nullptr : &day->second;
}

// Channel "c1" with the start above gives "c1_2014-06-03_11:00:00_+0000"; spaces inside the
// channel id become underscores too.
std::string PlayerViewController::orderId(const EPGModel& epg) const
{
    // The start as the platform describes a date: "2014-06-03 11:00:00 +0000".
    std::string text = _model->channelId + "_" + fnd::formatDate(epg.st, "yyyy-MM-dd HH:mm:ss", fnd::kUTC) + " +0000";
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return text;
}

// Looks up the day first and then the index, so a missing day, -1 or an index past the end gives
// null.
EPGModelPtr PlayerViewController::currentBackWathEpg() const
{
    auto day = _model->zhiboEPGDatas.find(_model->zhiboPlayingDate);
    if (day == _model->zhiboEPGDatas.end())
        return nullptr;
    const int i = _model->zhiboPlayingIndex;
    if (i < 0 || i >= (int)day->second.size())
        return nullptr;
    return day->second[i];
}

void PlayerViewController::refreshEPGStatus()
{
    const std::vector<EPGModelPtr>* today = todayEPGArray();
    // Only an unset index is filled in, with the first entry on air; an entry already chosen, such
    // as a replay, is left alone.
    if (today && _model->zhiboPlayingIndex == -1) {
        for (size_t i = 0; i < today->size(); i++)
            if ((*today)[i] && EPGModel::epgStatus(*(*today)[i]) == kEPGOnAir) {
                // The index names an entry only together with its day.
                _model->zhiboPlayingIndex = (int)i;
                _model->zhiboPlayingDate = UITimer::yyyyMMdd();
                break;
            }
    }
    fnd::RunLoop::main().performOnMain([this] { refreshEPGStatus_imp(); }, true);
}

void PlayerViewController::refreshEPGStatus_imp()
{
    // Either table may be absent, so each is checked by itself.
    if (zhiboTableView)
        zhiboTableView->reloadData();
    if (zhiboEPGTableView)
        zhiboEPGTableView->reloadData();
}
