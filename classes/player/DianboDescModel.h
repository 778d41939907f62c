#pragma once
// The details of an on-demand set shown in the player's details panel.
#include <memory>
#include <string>

#include "foundation/Json.h"

struct DianboDescModel;
using DianboDescModelPtr = std::shared_ptr<DianboDescModel>;

struct DianboDescModel {
    std::string name;
    std::string img;
    std::string shareUrl;
    std::string fl;   // type
    std::string dy;   // director
    std::string zy;   // cast
    std::string cd;   // region
    std::string js;   // episodes
    std::string nf;   // year
    std::string sbpd; // channel
    std::string zcr;  // host or lecturer
    std::string sbsj; // air time
    std::string desc;
    std::string bj, yz, playDesc; // parsed, not shown

    // reply["videoset"]["0"] when the reply has "videoset" (name, img, url
    // and the thirteen detail keys; a missing, null or empty value reads
    // ""), else reply["data"] (name from "title", img from "imgUrl", desc
    // from "brief"). Containers of another kind give empty details.
    static DianboDescModelPtr parserDianboDescModel(const fnd::Json& reply);
};
