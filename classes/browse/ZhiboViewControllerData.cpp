// The live tab's data: the index that names the three lists, the list of
// the tab on show, a now-playing lookup per channel, the refresh on the
// server clock's tick, and the letters with the letter filter of the
// satellite and local tabs.
#include <algorithm>
#include <cctype>

#include "AppDelegate.h"
#include "NowPlaying.h"
#include "UITimer.h"
#include "ZhiboViewController.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/Digest.h"
#include "foundation/TextNumbers.h"
#include "foundation/UserDefaults.h"
#include "StringManager.h"

namespace {

std::string lowerCased(std::string text)
{
    for (char& c : text)
        c = (char)std::tolower((unsigned char)c);
    return text;
}

bool isListTag(const std::string& tag, int* tab)
{
    for (int i = 0; i < ZhiboViewController::kTabCount; i++)
        if (tag == ZhiboViewController::kListTags[i]) {
            *tab = i;
            return true;
        }
    return false;
}

} // namespace

std::vector<ZhiboModelPtr>& ZhiboViewController::listOf(int tab)
{
    static std::vector<ZhiboModelPtr> none;
    none.clear();
    switch (tab) {
    case 0:
        return zaduArray;
    case 1:
        return weishiArray;
    case 2:
        return difangArray;
    default:
        return none;
    }
}

const std::vector<ZhiboModelPtr>& ZhiboViewController::rowSource(int tab)
{
    if (tab == 1 && weishiIsFilter)
        return weishiFilterArray;
    if (tab == 2 && difangIsFilter)
        return difangFilterArray;
    return listOf(tab);
}

const std::string& ZhiboViewController::listUrlOf(int tab) const
{
    static const std::string none;
    switch (tab) {
    case 0:
        return zaduUrl;
    case 1:
        return weishiUrl;
    case 2:
        return difangUrl;
    default:
        return none;
    }
}

// --- Requests

void ZhiboViewController::loadBaseData()
{
    std::string url = AppDelegate::sharedInstance().urlByTag("zhibo_index").value_or("");
    Request().requestGet(kBaseDataTag, url, self(), true);
}

void ZhiboViewController::loadPindaoData(const std::string& tag, const std::string& url)
{
    Request().requestGet(tag, url, self(), true);
}

void ZhiboViewController::loadCurrentPindaoData()
{
    if (currentTabIndex == 1)
        weishiIsFilter = false;
    else if (currentTabIndex == 2)
        difangIsFilter = false;
    if (currentTabIndex < 0 || currentTabIndex >= kTabCount)
        return;
    loadPindaoData(kListTags[currentTabIndex], listUrlOf(currentTabIndex));
}

void ZhiboViewController::loadNowEpgData(const std::string& tag)
{
    std::optional<NowPlayingTag> t = parseNowPlayingTag(tag);
    if (!t)
        return;
    // The id is one query value: "&", "=", "+" or "/" in it must stay text.
    std::string url = nowEpgUrl + "&c=" + fnd::percentEscapeComponent(lowerCased(t->channelId));
    Request().requestGet(tag, url, self(), true);
}

void ZhiboViewController::preLoadNowEpgData(const std::vector<ZhiboModelPtr>& list, int type)
{
    std::vector<std::string>* letters = type == 1 ? &weishiLetterArray : type == 2 ? &difangLetterArray : nullptr;
    if (letters)
        letters->clear();
    for (size_t i = 0; i < list.size(); i++) {
        const ZhiboModel& channel = *list[i];
        if (letters && !channel.letter.empty() &&
            std::find(letters->begin(), letters->end(), channel.letter) == letters->end())
            letters->push_back(channel.letter);
        loadNowEpgData(nowPlayingTag(channel.channelId, type, i));
    }
    languageChanged();
}

void ZhiboViewController::refreshViewBeginRefreshing(ZrRefreshBaseView&)
{
    if (!zaduUrl.empty())
        loadCurrentPindaoData();
    else
        loadBaseData();
}

void ZhiboViewController::refreshImgTime()
{
    int64_t limit = fnd::leadingInteger(AppDelegate::sharedInstance().urlByTag("imgrf_time").value_or(""));
    fnd::Date now = fnd::Date::now();
    double since = now.seconds - lastRefreshTime.seconds;
    // A device clock set back would otherwise hold the refresh off until
    // it caught up again.
    if (since < limit && since >= 0)
        return;
    lastRefreshTime = now;
    // As a pull: with no index yet the index comes first, else the tab
    // on show would ask its list from an address it does not have.
    if (!zaduUrl.empty())
        loadCurrentPindaoData();
    else
        loadBaseData();
    for (int i = 0; i < kTabCount; i++)
        if (i != currentTabIndex)
            listOf(i).clear();
}

// --- Replies

void ZhiboViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    bool noJson = json.isNull();
    if (noJson && (tag.empty() || tag.find('+') != std::string::npos)) {
        setPaging(true);
        dismissOwnBusy();
        return;
    }
    int tab = 0;
    if (tag == kBaseDataTag) {
        const fnd::Json& data = json["data"];
        zaduUrl = data["default"]["listUrl"].asText();
        // Other screens play channels with this address: a failed or
        // incomplete index must not wipe the one stored before.
        if (!zaduUrl.empty())
            fnd::UserDefaults::standard().setText(kZaduUrlKey, zaduUrl);
        const fnd::Json& categories = data["categoryList"];
        if (categories.isArray())
            for (const fnd::Json& entry : categories.items()) {
                if (!entry.isObject())
                    continue;
                std::string title = entry.textOf("title");
                if (title.find("卫视") != std::string::npos)
                    weishiUrl = entry.textOf("listUrl");
                if (title.find("地方") != std::string::npos)
                    difangUrl = entry.textOf("listUrl");
            }
        loadPindaoData(kListTags[currentTabIndex], listUrlOf(currentTabIndex));
    } else if (isListTag(tag, &tab)) {
        // A failed request keeps the channels on show; a list that came
        // back empty empties the tab.
        if (!noJson) {
            listOf(tab) = ZhiboModel::parserZhiboModel(tab, json);
            preLoadNowEpgData(listOf(tab), tab);
        }
    } else {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (tag.find('+') == std::string::npos)
            return;
        applyNowPlaying(tag, json);
    }
    finishReply();
}

void ZhiboViewController::finishReply()
{
    reloadCurrentTable();
    if (ZrRefreshHeaderView* header = refreshHeader(currentTabIndex))
        header->endRefreshing();
    setPaging(true);
    dismissOwnBusy();
}

void ZhiboViewController::applyNowPlaying(const std::string& tag, const fnd::Json& json)
{
    if (json["c"].asText().empty())
        return;
    std::optional<fnd::Date> now = UITimer::nowDate();
    if (!now)
        return;
    std::optional<OnAirSeconds> onAir = onAirSeconds(json["s"].asText(), json["e"].asText(), UITimer::year(),
                                                     UITimer::month(), UITimer::day(), *now);
    std::optional<NowPlayingTag> t = parseNowPlayingTag(tag);
    if (!onAir || !t || t->type < 0 || t->type >= kTabCount)
        return;
    std::vector<ZhiboModelPtr>& list = listOf(t->type);
    if (t->position < 0 || (uint64_t)t->position >= list.size())
        return;
    ZhiboModel& channel = *list[(size_t)t->position];
    // A reply that comes after its list was replaced belongs to whatever
    // channel it named, not to the one now at its position.
    if (channel.channelId != t->channelId)
        return;
    channel.livingTotalDuration = onAir->total;
    channel.livingNowDuration = onAir->elapsed;
    channel.livingTitle = json["t"].asText();
}

// --- Letters

void ZhiboViewController::rebuildLetters()
{
    letterArray = {StringManager::sharedLanguageManager().stringWithLanguageKey("letter_all")};
    const std::vector<std::string>* letters = currentTabIndex == 1   ? &weishiLetterArray
                                              : currentTabIndex == 2 ? &difangLetterArray
                                                                     : nullptr;
    if (letters) {
        std::vector<std::string> sorted = *letters;
        std::sort(sorted.begin(), sorted.end());
        letterArray.insert(letterArray.end(), sorted.begin(), sorted.end());
    }
    if (m_letterView)
        m_letterView->reload();
}

void ZhiboViewController::letterIndexUpdating(int i)
{
    if (currentTabIndex == 0) {
        reloadCurrentTable();
        return;
    }
    std::vector<ZhiboModelPtr>& list = listOf(currentTabIndex);
    if (list.empty() || i < 0 || i >= (int)letterArray.size())
        return;
    bool weishi = currentTabIndex == 1;
    (weishi ? weishiIsFilter : difangIsFilter) = true;
    std::vector<ZhiboModelPtr>& filter = weishi ? weishiFilterArray : difangFilterArray;
    filter.clear();
    if (i == 0) {
        filter = list;
    } else {
        const std::string& letter = letterArray[i];
        for (const ZhiboModelPtr& channel : list)
            if (channel->letter == letter)
                filter.push_back(channel);
    }
    reloadCurrentTable();
}
