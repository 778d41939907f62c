/*
 * Reads a set's details from either of two reply shapes into one model, with "videoset" taking
 * precedence over "data".
 */
#include "DianboDescModel.h"

DianboDescModelPtr DianboDescModel::parserDianboDescModel(const fnd::Json& reply)
{
    auto m = std::make_shared<DianboDescModel>();
    if (reply.has("videoset")) {
        const fnd::Json& set = reply["videoset"]["0"];
        m->name = set.textOf("name");
        m->img = set.textOf("img");
        m->shareUrl = set.textOf("url");
        struct Field {
            const char* key;
            std::string DianboDescModel::*field;
        };
        // Pairs each reply key with the member it fills, so a further detail needs one row here
        // and a string member in the model.
        static const Field details[] = {
            {"cd", &DianboDescModel::cd},     {"zy", &DianboDescModel::zy},     {"bj", &DianboDescModel::bj},
            {"dy", &DianboDescModel::dy},     {"js", &DianboDescModel::js},     {"nf", &DianboDescModel::nf},
            {"yz", &DianboDescModel::yz},     {"fl", &DianboDescModel::fl},     {"desc", &DianboDescModel::desc},
            {"playDesc", &DianboDescModel::playDesc}, {"sbsj", &DianboDescModel::sbsj}, {"zcr", &DianboDescModel::zcr},
            {"sbpd", &DianboDescModel::sbpd},
        };
        for (const Field& f : details)
            (*m).*f.field = set.textOf(f.key);
        return m;
    }
    // This shape fills three fields only; the share address and the other details stay empty, so
    // readers of the model must cope with that.
    const fnd::Json& data = reply["data"];
    m->name = data.textOf("title");
    m->img = data.textOf("imgUrl");
    m->desc = data.textOf("brief");
    return m;
}
