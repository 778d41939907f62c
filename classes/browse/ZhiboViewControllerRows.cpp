// The live tab's tables: every one answers from the tab on show; a row is
// a channel with its logo, its live still or thumbnail, its name, what it
// shows now and how far that has run; a tap opens the player on it.
#include "AppDelegate.h"
#include "BrowseLook.h"
#include "BrowsePlayer.h"
#include "PlayerModel.h"
#include "StringManager.h"
#include "ZhiboModelCell.h"
#include "ZhiboViewController.h"
#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "services/Analytics.h"
#include "ui/Nib.h"

namespace {

constexpr const char* kLivingStampKey = "livingrnd";

} // namespace

int ZhiboViewController::numberOfRows(ui::TableView&, int)
{
    return (int)rowSource(currentTabIndex).size();
}

std::string ZhiboViewController::autoImgUrl(const ZhiboModel& channel) const
{
    // The stamp is the last refresh in the default date text, blanks made
    // "_": every refresh asks the service for a new still.
    std::string stamp = fnd::formatDate(lastRefreshTime, "yyyy-MM-dd HH:mm:ss Z", fnd::kUTC);
    for (char& c : stamp)
        if (c == ' ')
            c = '_';
    std::string base = AppDelegate::sharedInstance().urlByTag("autoimg_url").value_or("");
    // The id is one path segment: "/" or "?" in it must stay text.
    return fnd::format("%@%@_01.png?%@=%@", base, fnd::percentEscapeComponent(channel.channelId), kLivingStampKey,
                       stamp);
}

std::shared_ptr<ui::TableViewCell> ZhiboViewController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    const std::vector<ZhiboModelPtr>& rows = rowSource(currentTabIndex);
    // A table not reloaded since the tab changed may ask past the rows.
    if (indexPath.row < 0 || indexPath.row >= (int)rows.size())
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");

    auto cell = std::dynamic_pointer_cast<ZhiboModelCell>(table.dequeueReusableCell(ZhiboModelCell::kReuseIdentifier));
    if (!cell) {
        cell = ui::Nib::firstOfClass<ZhiboModelCell>(ZhiboModelCell::kNibName, this);
        if (!cell)
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto bar = std::make_shared<LivingProgressBar>(ui::Rect(135, 97, 175, 2));
        cell->setProgressView(bar);
        cell->contentView()->addSubview(bar);
        if (ui::View* panel = cell->contentView()->viewWithTag(ZhiboModelCell::kBackgroundTag))
            panel->setBackgroundColor(browse::hexColor("#272727"));
    }
    cell->logoImageView->setFrame(ui::Rect(6, 6, 42, 10));
    bool wide = currentTabIndex == 0;
    cell->livingTextView->setFrame(wide ? ui::Rect(136, 38, 175, 47) : ui::Rect(136, 38, 162, 47));
    cell->progressView()->setFrame(wide ? ui::Rect(135, 97, 175, 2) : ui::Rect(135, 97, 154, 2));

    const ZhiboModel& channel = *rows[indexPath.row];
    cell->logoImageView->setImageUrl(channel.logoUrl, ui::Image::named("empty.png"));
    ui::Image placeholder = ui::Image::named("d-270x202.png");
    if (channel.autoImg == "1") {
        // A new address at every refresh: kept on disk, each would stay
        // there for good.
        ui::ImageLoadOptions options;
        options.useDiskCache = false;
        cell->thumbImageView->setImageUrl(autoImgUrl(channel), placeholder, options);
    } else {
        cell->thumbImageView->setImageUrl(channel.thumbUrl, placeholder);
    }
    cell->titleLabel->setText(channel.title);
    cell->livingTextView->setText(
        StringManager::sharedLanguageManager().stringWithLanguageKey("tab_cell_living") + channel.livingTitle);
    cell->progressView()->setProgress(channel.livingNowDuration, channel.livingTotalDuration);
    return cell;
}

void ZhiboViewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (browse::isPlayerOnScreen())
        return;
    int tab = currentTabIndex;
    const std::vector<ZhiboModelPtr>& rows = rowSource(tab);
    if (tab < 0 || tab >= kTabCount || indexPath.row < 0 || indexPath.row >= (int)rows.size())
        return;
    const ZhiboModel& channel = *rows[indexPath.row];
    std::string group = kGroupNames[tab];

    PlayerModelPtr model = browse::liveChannelRecord(
        {channel.channelId, channel.p2pUrl, channel.liveUrl, channel.title, channel.shareUrl, listUrlOf(tab), group});
    model->wch = fnd::format("直播_普通~%@~频道列表", group);
    model->tongjiZhiboWch = model->wch;
    svc::AppAnalytics::shared().event(channel.title, "直播", group);
    browse::openPlayer(model);
}
