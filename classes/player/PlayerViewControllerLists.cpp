// The player's four lists: which list a table shows (by the selected panel
// or tab button), how many rows it has and how high they are, and the cell
// of every row with its state images and marks. The guide rows are judged
// against the server clock at every reload; a row is marked as the entry
// being played only when both the list's day and the index match.
#include <cctype>
#include <cmath>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "DianboListCell.h"
#include "LiveOrderModel.h"
#include "PlayerActions.h"
#include "PlayerAddresses.h"
#include "PlayerDianboCells.h"
#include "PlayerGuideCells.h"
#include "PlayerLiveCells.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "UITimer.h"
#include "foundation/Format.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/TextMetrics.h"
#include "ui/TextView.h"

namespace {

using playeractions::wire;
using List = PlayerViewController::ShownList;

constexpr const char* kDetailsIdentifier = "xiangqing Cell";
// The details cell is recycled, and this tag is how cellForRow finds the box inside it again. A
// view placed in the same content view with tag 10 could be found in its place.
constexpr int kDetailsContainerTag = 10;
// Serves both as the width of the details box and as the wrapping width in wrappedHeight. The two
// have to stay equal, or measured heights no longer fit the text as it is laid out.
constexpr double kDetailsWidth = 295;
const char* const kDetailColour = "#92908F";

// The item at row of a list; null when the row is outside it.
template <class T>
std::shared_ptr<T> itemAt(const std::vector<std::shared_ptr<T>>* list, int row)
{
    // The null test lets callers pass a day's guide that may not be there, and the signed
    // comparison keeps a negative row from turning into a huge index.
    if (!list || row < 0 || row >= (int)list->size())
        return nullptr;
    // An entry stored as null comes back as null too, so one test in the caller covers a missing
    // list, a stale row and an empty entry.
    return (*list)[(size_t)row];
}

// Rows needed for n items at per items a row, with the last row allowed to be part full: 9 items
// at 4 a row give (9 + 3) / 4 = 3, and 0 items give 0.
int ceilDiv(size_t n, int per)
{
    return (int)((n + (size_t)per - 1) / (size_t)per);
}

// Compares by vid and not by pointer, so the same video held as separate objects in two lists
// still matches. Two nulls do not match, so nothing is marked while there is no current video.
bool sameVid(const DianboSetModelPtr& a, const DianboSetModelPtr& b)
{
    return a && b && a->vid == b->vid;
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    for (char& c : text)
        c = (char)std::toupper((unsigned char)c);
    return text;
}

std::string text(const std::string& key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

// Both the row height and the height of the details text depend on this test, so a different limit
// changes the two together.
bool smallScreen()
{
    return ui::Screen::main().bounds().height() < 500;
}

// The height of text wrapped to the details' width (0 for no text).
double wrappedHeight(const std::string& text, double fontSize)
{
    if (text.empty())
        return 0;
    return ui::TextMetrics::size(text, ui::Font::system(fontSize), ui::Size(kDetailsWidth, 2000),
                                 ui::LineBreakMode::WordWrap)
        .height;
}

// A reminder is set for the entry when the store holds one under its key.
bool hasReminder(const std::string& key)
{
    return !LiveOrderModel::readLivingOrderById(key).orderId.empty();
}

// A cell of a nib class: reused by its class name, else loaded from the
// nib of that name with the player as owner (first use: prepare runs).
template <class Cell>
std::shared_ptr<Cell> nibCell(ui::TableView& table, PlayerViewController* owner,
                              const std::function<void(Cell&)>& prepare = nullptr)
{
    // A reused cell returns before prepare runs. Prepare is therefore the place for one-time work
    // such as wiring buttons, while whatever differs between rows has to be set again by the
    // caller.
    if (auto reused = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCell(Cell::kNibName)))
        return reused;
    auto cell = ui::Nib::firstOfClass<Cell>(Cell::kNibName, owner);
    if (!cell)
        return nullptr;
    cell->setBackgroundColor(ui::Color::clear());
    if (prepare)
        prepare(*cell);
    return cell;
}

// Moves a view to x, y 0, keeping its size.
void placeAt(ui::View& v, double x)
{
    v.setFrame(ui::Rect(x, 0, v.frame().width(), v.frame().height()));
}

// A half centred in the cell's content and set 55 points left of it.
void centreLeftOf55(ui::View& v, const ui::View& content)
{
    // With content 320 wide and a view 200 wide, x is (320 - 200) / 2 - 55 = 5. It runs from
    // prepare, so it uses the widths the cell has when it is first loaded.
    placeAt(v, (content.frame().width() - v.frame().width()) / 2 - 55);
}

} // namespace

// ---------------------------------------------------------------------------
// Which list, how many rows, how high

PlayerViewController::ShownList PlayerViewController::shownList(const ui::TableView& table) const
{
    // A button that does not exist counts as not selected, so the lookup also works while parts of
    // the interface are absent.
    auto selected = [](const std::shared_ptr<ui::Button>& b) { return b && b->isSelected(); };
    // Tables are told apart by address. Within a table the first selected button in this order
    // wins, so if two were selected at once the earlier test would decide.
    if (&table == zhiboTableView.get()) {
        if (selected(zhiboTitleEpgBtn))
            return List::FullGuide;
        if (selected(zhiboTitlePindaoBtn))
            return List::FullChannels;
        if (selected(zhiboTitleTuijianBtn))
            return List::FullTuijian;
        return List::None;
    }
    if (&table == dianboXuanjiTableView.get()) {
        if (selected(dianboXuanjiBtn))
            return List::FullEpisodes;
        if (selected(dianboTitleHotBtn))
            return List::FullHighlights;
        return List::None;
    }
    if (&table == zhiboEPGTableView.get())
        return List::DayGuide;
    if (&table == dianboTableView.get()) {
        if (selected(dianboTabXuanjiBtn))
            return List::Episodes;
        if (selected(dianboTabHotBtn))
            return List::Highlights;
        if (selected(dianboTabXiangqingBtn))
            return List::Details;
        if (selected(dianboTabTuijianBtn))
            return List::Sets;
    }
    return List::None;
}

// The counts here have to agree with the way cellForRow turns a row into an index: one item a row
// for most lists, four for the episode grid and two for the sets.
int PlayerViewController::numberOfRows(ui::TableView& table, int)
{
    if (!_model)
        return 0;
    const PlayerModel& m = *_model;
    switch (shownList(table)) {
    case List::FullGuide: {
        const auto* today = todayEPGArray();
        return today ? (int)today->size() : 0;
    }
    case List::FullChannels:
        return (int)m.pindaoDatas.size();
    case List::FullTuijian:
        return (int)m.zhiboTuijianDatas.size();
    case List::FullEpisodes:
        return (int)m.dianboSets.size();
    case List::FullHighlights:
    case List::Highlights:
        return (int)m.dianboJingxuanDatas.size();
    case List::DayGuide: {
        // A day whose guide is not in the map counts as having no rows, the same as a day with an
        // empty guide.
        auto day = m.zhiboEPGDatas.find(currentShowZhiboEPGDate());
        return day == m.zhiboEPGDatas.end() ? 0 : (int)day->second.size();
    }
    case List::Episodes:
        // Episodes have two layouts, one titled row each or a grid of four buttons a row. Ten
        // episodes take 10 rows in the first and 3 in the second.
        return dianboXuanjiListShow ? (int)m.dianboSets.size() : ceilDiv(m.dianboSets.size(), 4);
    case List::Details:
        return 1;
    case List::Sets:
        // Each row holds a pair, so five sets need three rows and the last has one set.
        return ceilDiv(m.dianboTJSets.size(), 2);
    case List::None:
        return 0;
    }
    return 0;
}

double PlayerViewController::heightForRow(ui::TableView& table, const ui::IndexPath&)
{
    if (!_model)
        return 0;
    switch (shownList(table)) {
    case List::FullGuide:
        return 48;
    case List::FullChannels:
        return 97;
    case List::FullTuijian:
        return 120;
    case List::FullEpisodes:
    case List::FullHighlights:
        return 47;
    case List::DayGuide:
        return 46;
    case List::Episodes:
        // The flag that picks the height here also picks the row count and the cell class, so
        // after it changes the table needs a full reload to keep the three in step.
        return dianboXuanjiListShow ? 50 : 45;
    case List::Highlights:
        return 50;
    case List::Sets:
        // Mode 0 is the landscape cell and mode 1 the portrait one. Other modes get height 0,
        // which matches the empty row cellForRow returns for them.
        return _model->showListModel == 0 ? 145 : _model->showListModel == 1 ? 237 : 0;
    case List::Details:
        return xiangqingRowHeight();
    case List::None:
        return 0;
    }
    return 0;
}

// Estimates the height from the picture, fixed margins and the wrapped text, and uses the screen
// height less 260 when the content is shorter than that. It reads the model without a test, so
// heightForRow checks for one before calling.
double PlayerViewController::xiangqingRowHeight() const
{
    const DianboDescModelPtr& desc = _model->dianboDescModel;
    const std::string body = desc ? desc->desc : "";
    // The four spaces are the same indent cellForRow puts before the text, so the first line wraps
    // alike in both. The empty test comes before the indent is added, because the indent alone
    // would measure as a line.
    const double h = body.empty() ? 0 : wrappedHeight("    " + body, 14);
    const bool small = smallScreen();
    // 82 and 125 are the picture heights cellForRow uses for these modes, so a change to one place
    // needs the same change in the other.
    double d = _model->showListModel == 0 ? 82 : 125;
    if (small)
        d += 40;
    d += 40;
    const double H = ui::Screen::main().bounds().height() - 260;
    // On a screen 568 high H is 308. In mode 0, d is 82 + 40 = 122; text 100 high gives 122 + 120
    // = 242, below 308, so the row is 308. Text 200 high gives 362, so the row becomes 122 + 220 =
    // 342.
    if (d + 1.2 * h < H)
        return H;
    return small ? d + 1.2 * h : d + 1.1 * h;
}

// For live play this is the first of today's entries that is on air by its status now. Other play
// types, and live play with no guide or nothing on air, fall through to the entry being replayed.
// It needs a model.
EPGModelPtr PlayerViewController::currentNamedEpg() const
{
    if (_model->playType == kPlayTypeZhibo)
        if (const auto* today = todayEPGArray())
            for (const EPGModelPtr& e : *today)
                if (e && EPGModel::epgStatus(*e) == kEPGOnAir)
                    return e;
    return currentBackWathEpg();
}

// ---------------------------------------------------------------------------
// Cells

void PlayerViewController::registerCellNibs()
{
    // Each builder goes in under the same kNibName that nibCell uses both to load and to reuse the
    // cell, so registration has to come before a table asks for its first row.
    ui::Nib::registerBuilder(ZhiboFullEPGListCell::kNibName, &ZhiboFullEPGListCell::buildNib);
    ui::Nib::registerBuilder(EPGListCell::kNibName, &EPGListCell::buildNib);
    ui::Nib::registerBuilder(ZhiboPindaoCell::kNibName, &ZhiboPindaoCell::buildNib);
    ui::Nib::registerBuilder(PlayerZhiboTJCell::kNibName, &PlayerZhiboTJCell::buildNib);
    ui::Nib::registerBuilder(DianboFullXuanjiListCell::kNibName, &DianboFullXuanjiListCell::buildNib);
    ui::Nib::registerBuilder(DianboXuanjiCell::kNibName, &DianboXuanjiCell::buildNib);
    ui::Nib::registerBuilder(DianboXuanjiJujiCell::kNibName, &DianboXuanjiJujiCell::buildNib);
}

namespace {

// The image is a bare pointer, which works because guideLook fills it with string literals that
// live as long as the program.
struct GuideLook {
    bool touchable = true;
    bool marked = false;
    const char* image = "";
};

// A guide row's button, image and mark by the entry's state; played says
// whether the row names the entry being replayed, markOnAir whether the
// list marks the programme on air for this play.
GuideLook guideLook(int state, bool reminder, bool allowBackWatch, bool played, bool markOnAir)
{
    // The two guide lists share this choice and differ only in the played and markOnAir flags they
    // pass. Each flag matters in one state: played for ended entries, markOnAir for the default
    // branch.
    switch (state) {
    case kEPGNotStarted:
        return {true, false, reminder ? "yu-yue-2-.png" : "yu-yue-1-.png"};
    case kEPGEnded:
        // Without replay permission an ended entry cannot be touched and is never marked, even
        // when played is true.
        if (!allowBackWatch)
            return {false, false, "empty.png"};
        return played ? GuideLook{true, true, "hui-fang-2-.png"} : GuideLook{true, false, "hui-fang-1-.png"};
    // Takes the on-air state and also any state not named above, so an unexpected value is shown
    // as a live programme.
    default:
        return markOnAir ? GuideLook{true, true, "zhi-bo-bo-fang-2-.png"}
                         : GuideLook{true, false, "zhi-bo-bo-fang-1-.png"};
    }
}

} // namespace

// The list is worked out again here and not carried over from numberOfRows, so the selection or
// the data may have changed in between. That is why the cases test their item again. All cases
// return a cell themselves except the details, which break out to the code after the switch.
std::shared_ptr<ui::TableViewCell> PlayerViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip)
{
    // Rows are drawn only for lists that have them; anything else (a list
    // replaced since the count, a player closed since) gets an empty row.
    auto empty = [] { return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, ""); };
    if (!_model)
        return empty();
    const PlayerModel& m = *_model;
    const int row = ip.row;
    const ShownList list = shownList(table);
    switch (list) {
    case List::FullGuide: {
        // The handler is wired in prepare, once for each loaded cell. Wiring it for each row shown
        // would repeat the work on the same button whenever the cell is reused.
        auto cell = nibCell<ZhiboFullEPGListCell>(table, this, [this](ZhiboFullEPGListCell& c) {
            wire(*c.cellBtn, this, &PlayerViewController::zhiboEPGListCellBtnClicked_full);
        });
        EPGModelPtr e = itemAt(todayEPGArray(), row);
        if (!cell || !e)
            return cell ? cell : empty();
        // The tag carries the row index on the button. A reused cell still has the tag of its
        // former row, so it is set each time.
        cell->cellBtn->setTag(row);
        cell->cellLabel->setText(e->showSt + " " + e->t);
        const int state = EPGModel::epgStatus(*e);
        // The row names the replayed entry by today's list and its index.
        const bool played = m.playType == kPlayTypeBackWatch && m.zhiboPlayingDate == UITimer::yyyyMMdd() &&
                            m.zhiboPlayingIndex == row;
        // The state is tested before hasReminder, so the reminder store is read only for entries
        // that have not started. Here the on-air mark is withheld only during a replay.
        const GuideLook look = guideLook(state, state == kEPGNotStarted && hasReminder(orderId(*e)),
                                         m.allowBackWatch, played, m.playType != kPlayTypeBackWatch);
        cell->cellBtn->setUserInteractionEnabled(look.touchable);
        cell->cellBtn->setSelected(look.marked);
        cell->statusImgView->setImage(ui::Image::named(look.image));
        // Each set once, to its final value: a row that stays as it was
        // reports no change.
        cell->tmpView->setAlpha(look.marked ? 0.7 : 1.0);
        return cell;
    }
    case List::DayGuide: {
        auto cell = nibCell<EPGListCell>(table, this, [this](EPGListCell& c) {
            wire(*c.bgBtn, this, &PlayerViewController::zhiboEPGListCellBtnClicked);
        });
        // The day is read once, so the guide looked up and the date compared for the replay mark
        // are the same.
        const std::string day = currentShowZhiboEPGDate();
        auto held = m.zhiboEPGDatas.find(day);
        EPGModelPtr e = itemAt(held == m.zhiboEPGDatas.end() ? nullptr : &held->second, row);
        if (!cell || !e)
            return cell ? cell : empty();
        cell->titleLabel->setText(e->t);
        cell->timeLabel->setText(e->showSt);
        cell->bgBtn->setTag(row);
        const int state = EPGModel::epgStatus(*e);
        // The row names the replayed entry by the day shown and its index.
        const bool played =
            m.playType != kPlayTypeZhibo && m.zhiboPlayingDate == day && m.zhiboPlayingIndex == row;
        // The flags differ from the full guide's: the on-air mark needs live play itself, and the
        // replay mark is possible for any play type except live. A third play type would therefore
        // be marked differently in the two lists.
        const GuideLook look = guideLook(state, state == kEPGNotStarted && hasReminder(orderId(*e)),
                                         m.allowBackWatch, played, m.playType == kPlayTypeZhibo);
        cell->bgBtn->setUserInteractionEnabled(look.touchable);
        // The dot and the background button show one state, so both are set for each row; a reused
        // cell would otherwise keep the mark of its former entry.
        cell->pointBtn->setSelected(look.marked);
        cell->bgBtn->setSelected(look.marked);
        cell->statusImageView->setImage(ui::Image::named(look.image));
        return cell;
    }
    case List::FullChannels: {
        auto cell = nibCell<ZhiboPindaoCell>(table, this, [](ZhiboPindaoCell& c) {
            centreLeftOf55(*c.bgView, *c.contentView());
        });
        ZhiboModelPtr channel = itemAt(&m.pindaoDatas, row);
        if (!cell || !channel)
            return cell ? cell : empty();
        cell->logoImageView->setImageUrl(channel->logoUrl);
        cell->nameLabel->setText(channel->title);
        std::string thumb = channel->thumbUrl;
        // A channel with autoImg "1" ignores its own thumbnail address and uses one built from its
        // id. The number at the end is part of the address, so a new value makes a cache keyed by
        // address load the picture afresh, while an unchanged value lets it reuse the old one.
        if (channel->autoImg == "1")
            thumb = AppDelegate::sharedInstance().urlByTag("autoimg_url").value_or("") +
                    queryValue(channel->channelId) + "_01.png?livingrnd=" + fnd::format("%f", epgImgRandom);
        cell->thumbImageView->setImageUrl(thumb, ui::Image::named("d-270x202.png"));
        return cell;
    }
    case List::FullTuijian: {
        auto cell = nibCell<PlayerZhiboTJCell>(table, this, [](PlayerZhiboTJCell& c) {
            centreLeftOf55(*c.view1, *c.contentView());
        });
        DianboListModelPtr item = itemAt(&m.zhiboTuijianDatas, row);
        if (!cell || !item)
            return cell ? cell : empty();
        cell->titleLabel1->setText(item->title);
        cell->imgView1->setImageUrl(item->imgUrl, ui::Image::named("d-288x180.png"));
        cell->extraView1->setText(item->extra);
        return cell;
    }
    case List::FullEpisodes:
    case List::FullHighlights: {
        // Both full lists share this cell class and this handler. The tag is an index into
        // whichever list is shown and does not say which one that is.
        auto cell = nibCell<DianboFullXuanjiListCell>(table, this, [this](DianboFullXuanjiListCell& c) {
            wire(*c.cellBtn, this, &PlayerViewController::dianboXuanjiCellBtnClicked);
        });
        DianboSetModelPtr item =
            itemAt(list == List::FullEpisodes ? &m.dianboSets : &m.dianboJingxuanDatas, row);
        if (!cell || !item)
            return cell ? cell : empty();
        cell->cellTextView->setBackgroundColor(ui::Color::clear());
        cell->cellTextView->setTextColor(ui::Color::whiteColor());
        cell->cellTextView->setText(item->title);
        // Set for each row in both directions, so a cell that last showed the current video loses
        // its mark when it is reused for another.
        cell->cellBtn->setSelected(sameVid(item, m._currentDianboSetModel));
        cell->cellBtn->setTag(row);
        return cell;
    }
    case List::Episodes:
        if (!dianboXuanjiListShow) {
            auto cell = nibCell<DianboXuanjiJujiCell>(table, this, [this](DianboXuanjiJujiCell& c) {
                for (const auto& b : {c.btn1, c.btn2, c.btn3, c.btn4})
                    wire(*b, this, &PlayerViewController::jujiCellBtnClicked);
            });
            // The first index of the row is tested because the cell takes the whole vector and not
            // one item. With 10 episodes rows 0, 1 and 2 start at 0, 4 and 8; a stale row 3 would
            // start at 12 and is turned away.
            if (!cell || row * 4 >= (int)m.dianboSets.size())
                return cell ? cell : empty();
            cell->setData(row * 4, m.dianboSets, m._currentDianboSetModel);
            return cell;
        }
        // In list layout an episode row looks just like a highlight row, so it runs on into that
        // case, where the source vector is chosen by the list.
        [[fallthrough]];
    case List::Highlights: {
        auto cell = nibCell<DianboXuanjiCell>(table, this, [](DianboXuanjiCell& c) {
            c.itemBtn->setBackgroundColor(ui::Color::clear());
            // The padding depends on the system version: before 7 it is even at the sides, later
            // the title is moved down by 6 and has more room at its right.
            c.itemBtn->setContentEdgeInsets(isSystemBefore7() ? ui::EdgeInsets(0, 5, 0, 5)
                                                               : ui::EdgeInsets(6, 5, 0, 18));
        });
        // The test has to be for Highlights, since the other value that reaches this line is
        // Episodes, by way of the fall-through.
        DianboSetModelPtr item = itemAt(list == List::Highlights ? &m.dianboJingxuanDatas : &m.dianboSets, row);
        if (!cell || !item)
            return cell ? cell : empty();
        cell->itemBtn->setTitle(item->title, ui::StateNormal);
        cell->itemBtn->setSelected(sameVid(item, m._currentDianboSetModel));
        return cell;
    }
    case List::Sets: {
        const bool portrait = m.showListModel == 1;
        if (m.showListModel != 0 && !portrait)
            return empty();
        // The two layouts have separate names for reuse as well as for loading, so a portrait cell
        // is never handed out for a landscape row after the mode changes. This is also why
        // nibCell, which knows one name for each class, is not used.
        const char* name = portrait ? DianboListCell::kPortNibName : DianboListCell::kLandNibName;
        auto cell = std::dynamic_pointer_cast<DianboListCell>(table.dequeueReusableCell(name));
        if (!cell) {
            cell = ui::Nib::firstOfClass<DianboListCell>(name, this);
            if (!cell)
                return empty();
            cell->setBackgroundColor(ui::Color::clear());
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            wire(*cell->bgBtn1, this, &PlayerViewController::dianboTJListCellBtnClicked);
            wire(*cell->bgBtn2, this, &PlayerViewController::dianboTJListCellBtnClicked);
            placeAt(*cell->view1, 3);
            // The right half starts at 165 or 162 by layout. The position is set once, when the
            // cell is loaded, since a cell never changes its layout.
            placeAt(*cell->view2, portrait ? 165 : 162);
        }
        // Passes the index of the pair's first set: row 2 starts at index 4, which in a list of
        // five is the last one.
        cell->setData(row * 2, m.dianboTJSets, 0, false, "");
        return cell;
    }
    case List::Details:
        break;
    case List::None:
        return empty();
    }

    // The details row, built in code.
    std::shared_ptr<ui::TableViewCell> cell = table.dequeueReusableCell(kDetailsIdentifier);
    // Only the empty frame of the row is built once. The box takes its height from the table as it
    // is at that moment and keeps it when the cell is reused.
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kDetailsIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto box = std::make_shared<ui::View>(
            ui::Rect(12, 17, kDetailsWidth, dianboTableView->frame().height() - 20));
        box->setTag(kDetailsContainerTag);
        box->setBackgroundColor(ui::Color::clear());
        cell->contentView()->addSubview(box);
        cell->contentView()->setBackgroundColor(ui::Color::clear());
        cell->setBackgroundColor(ui::Color::clear());
    }
    ui::View* box = cell->contentView()->viewWithTag(kDetailsContainerTag);
    // The contents are rebuilt at each reload, because the picture, the lines and their positions
    // depend on the mode and the category. Without this the new labels would lie over the old
    // ones. The local pointer keeps each view alive while it is being removed.
    while (!box->subviews().empty()) {
        ui::ViewPtr last = box->subviews().back();
        last->removeFromSuperview();
    }

    // With no description loaded a default one stands in, so the row still shows its headings, and
    // the code below needs no null tests.
    const DianboDescModel desc = m.dianboDescModel ? *m.dianboDescModel : DianboDescModel();
    // x is the left edge of the text column and S the step between lines. The wide picture pushes
    // the column to 140 and, being only 82 high, gets steps of 15: five lines from 0 to 60, each
    // 20 high, end at 80.
    double x = 110, S = 20;
    ui::Rect image;
    if (m.showListModel == 1)
        image = ui::Rect(0, 0, 100, 125);
    else if (m.showListModel == 0)
        image = ui::Rect(0, 0, 130, 82), x = 140, S = 15;
    if (!image.isEmpty()) {
        auto picture = std::make_shared<ui::ImageView>(image);
        box->addSubview(picture);
        picture->setImageUrl(desc.img, ui::Image::named("d-198x250.png"));
    }

    struct Line {
        const char* key;
        std::string value;
        double y;
    };
    std::vector<Line> lines;
    const std::string cat = upper(m.dianboCatCid);
    // Codes are searched for anywhere in the upper-cased category, so case does not matter. The
    // first branch that matches wins, which makes their order significant when a category holds
    // several codes. No match leaves the lines empty.
    auto holds = [&](const char* code) { return cat.find(code) != std::string::npos; };
    if (cat.empty() || holds("CN07"))
        lines = {{"player_xiangqing_leixing", desc.fl, 0},
                 {"player_xiangqing_daoyan", desc.dy, S},
                 {"player_xiangqing_zhuyan", desc.zy, 2 * S},
                 {"player_xiangqing_diqu", desc.cd, 3 * S},
                 {"player_xiangqing_shichang", "", 4 * S}};
    else if (holds("CN06"))
        lines = {{"player_xiangqing_leixing", desc.fl, 0},
                 {"player_xiangqing_daoyan", desc.dy, S + 3},
                 {"player_xiangqing_zhuyan", desc.zy, 2 * S + 3},
                 {"player_xiangqing_diqu", desc.cd, 3 * S + 3},
                 {"player_xiangqing_jishu", desc.js, 4 * S + 3}};
    else if (holds("CN09"))
        lines = {{"player_xiangqing_leixing", desc.fl, S + 20},
                 {"player_xiangqing_diqu", desc.cd, 2 * S + 23},
                 {"player_xiangqing_nianfen", desc.nf, 3 * S + 23}};
    else if (holds("CN26") || holds("CN27") || holds("CN22") || holds("LANMU=1"))
        lines = {{"player_xiangqing_leixing", desc.fl, 0},
                 {"player_xiangqing_pindao", desc.sbpd, S + 3},
                 {"player_xiangqing_zhuchiren", desc.zcr, 2 * S + 3},
                 {"player_xiangqing_bochushijian", desc.sbsj, 3 * S + 3}};
    else if (holds("CNX1000"))
        lines = {{"player_xiangqing_leixing", desc.fl, 0},
                 {"player_xiangqing_pindao", desc.sbpd, S + 3},
                 {"player_xiangqing_bochushijian", desc.sbsj, 2 * S + 3},
                 {"player_xiangqing_zhujiangren", desc.zcr, 3 * S + 3}};
    else if (holds("CID=00"))
        lines = {{"player_xiangqing_pindao", desc.sbpd, 0},
                 {"player_xiangqing_bochushijian", desc.sbsj, S + 3},
                 {"player_xiangqing_zhuchiren", desc.zcr, 2 * S + 3}};
    else if (holds("CN08"))
        lines = {{"player_xiangqing_leixing", desc.fl, S},
                 {"player_xiangqing_diqu", desc.cd, 2 * S + 3},
                 {"player_xiangqing_jishu", desc.js, 3 * S + 3},
                 {"player_xiangqing_nianfen", desc.nf, 4 * S + 3}};
    auto detail = [&](const ui::Rect& frame, const std::string& words) {
        auto l = std::make_shared<ui::Label>(frame);
        l->setFont(ui::Font::system(13));
        l->setTextColor(AppUtily::hex2RGB(kDetailColour));
        l->setBackgroundColor(ui::Color::clear());
        l->setText(words);
        box->addSubview(l);
    };
    for (const Line& l : lines)
        detail(ui::Rect(x, l.y, 185, 20), text(l.key) + l.value);

    // The sponsor line follows the last detail line: with S at 20 and the last line at 80 it sits
    // at 100. Without lines it sits one step down from the top.
    if (isLogoAdLoad && logoAdView) {
        const double y = lines.empty() ? S : lines.back().y + S;
        detail(ui::Rect(x, y, 60, 20), text("player_xiangqing_zanzhu"));
        // There is one logo view, moved and not copied. It is taken out of whatever holds it
        // before it gets a frame in this box's coordinates.
        logoAdView->removeFromSuperview();
        logoAdView->setFrame(ui::Rect(x + 60, y, logoAdView->frame().width(), logoAdView->frame().height()));
        box->addSubview(logoAdView);
    }

    // The heading goes 10 below the picture, at 92 for the landscape one and 135 for the portrait
    // one, or at 10 when there is no picture.
    const double titleY = image.isEmpty() ? 10 : image.maxY() + 10;
    auto title = std::make_shared<ui::Label>(ui::Rect(0, titleY, 50, 20));
    title->setText(text("jianjie"));
    title->setFont(ui::Font::boldSystem(15));
    title->setTextColor(ui::Color::whiteColor());
    title->setBackgroundColor(ui::Color::clear());
    box->addSubview(title);

    const std::string body = "    " + desc.desc;
    // The view starts with height 0 and gets its real frame below, once the text has been
    // measured.
    auto words = std::make_shared<ui::TextView>(ui::Rect(0, title->frame().maxY(), box->frame().width(), 0));
    words->setBackgroundColor(ui::Color::clear());
    words->textColor = ui::Color::whiteColor();
    words->font = ui::Font::system(13);
    words->editable = false;
    // The text neither scrolls nor takes touches, so drags are left to the table, and the frame
    // has to be high enough for the whole text.
    words->setScrollEnabled(false);
    words->setUserInteractionEnabled(false);
    words->setText(body);
    // The text is measured at 14 or 15 points but drawn at 13, and a fixed 35 or 45 is added,
    // which leaves spare room below it. The indent means body is never empty, so even a missing
    // description gets some height.
    const double height = smallScreen() ? 45 + wrappedHeight(body, 15) : 35 + wrappedHeight(body, 14);
    words->setFrame(ui::Rect(0, title->frame().maxY(), box->frame().width(), height));
    box->addSubview(words);
    return cell;
}
