/*
 * Works out a live channel's four permissions from its restriction record and the viewer's area.
 * One overload decides without touching the model; the other two feed it and write all four flags
 * each time, so none is left over from an earlier channel.
 */
#include "PlayerAreaConfig.h"

#include "PlayerModel.h"
#include "RestrictModel.h"
#include "foundation/UserDefaults.h"

AreaConfig checkAreaConfig(const RestrictModel* record, const std::string& area)
{
    AreaConfig c;
    if (record && record->sd == 1)
        c.allowStreamGaoqing = true;
    // High definition is settled above because it needs no area: with sd 1, lb 1 and an empty area
    // it is allowed, while time-shift is not.
    if (!record || area.empty())
        return c;
    if (record->lb == 1 && RestrictModel::areaMatches(record->lb_area, area))
        c.allowTS = true;
    if (record->db == 1) {
        if (RestrictModel::areaMatches(record->db_area, area))
            c.allowStreamAdjust = true;
        if (RestrictModel::areaMatches(record->multi_area, area))
            c.defaultStreamP2P = true;
    }
    return c;
}

void checkAreaConfig(PlayerModel& model, const RestrictModel* record, const std::string& area)
{
    AreaConfig c = checkAreaConfig(record, area);
    model.allowTS = c.allowTS;
    model.allowStreamAdjust = c.allowStreamAdjust;
    model.allowStreamGaoqing = c.allowStreamGaoqing;
    model.defaultStreamP2P = c.defaultStreamP2P;
}

void checkAreaConfig(PlayerModel& model)
{
    // Holding the shared pointer here keeps the record alive while the raw pointer is in use.
    std::shared_ptr<const RestrictModel> record = RestrictModel::restrictModelByChannel(model.channelId);
    checkAreaConfig(model, record.get(), fnd::UserDefaults::standard().text(kRestrictIPArea));
}
