#pragma once
// One mapping of each font file for shaping and drawing (inside the library
// only). Pango's shaper maps a font file itself, and cairo's rasteriser
// would map it a second time: the pages both touch (a CJK font's outlines,
// megabytes) would be resident twice. The rasteriser's face is made over
// the shaper's bytes instead and handed to cairo with the font's pattern.
#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

#include <string>
#include <vector>

namespace ui::text {

struct stSharedFont {
    std::string file;
    void* blob = nullptr;   // the shaper's bytes (hb_blob_t), held
    void* ftFace = nullptr; // the rasteriser's face over them (FT_Face)
};

// For each application font of config (the fonts fontMap draws from, before
// any text is laid out): the rasteriser's face over the shaper's bytes, set
// on the font's pattern. A file it cannot share keeps a mapping of its own.
// The faces live as long as the process; what it made is returned so that
// it stays reachable.
std::vector<stSharedFont> shareFontBytes(FcConfig* config, PangoFontMap* fontMap, PangoContext* context);

} // namespace ui::text
