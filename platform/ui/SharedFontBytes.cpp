/*
 * Makes HarfBuzz and FreeType read each application font from the same bytes. For each font in
 * fontconfig's application set it has Pango load that font, takes the HarfBuzz face Pango made,
 * holds a reference on its blob and opens a FreeType face in memory over it. That face then goes
 * onto the fontconfig pattern, where cairo finds it when it draws. A font that fails at some step
 * is skipped and its pattern left as it was.
 */
#include "SharedFontBytes.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>
#include <hb.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <cstring>

namespace ui::text {

namespace {

// Path and index must both agree, since one collection file can hold several faces. A pattern
// without an index counts as face 0, one without a file matches nothing.
bool sameFace(FcPattern* pattern, const char* file, int index)
{
    FcChar8* f = nullptr;
    int i = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &i);
    return FcPatternGetString(pattern, FC_FILE, 0, &f) == FcResultMatch &&
           std::strcmp(reinterpret_cast<const char*>(f), file) == 0 && i == index;
}

// Pango's shaper face of a font file, through a font of it at a size no text
// asks for (one Pango unit): that font's own pattern is made before the
// rasteriser's face is set on the file's, and it is never drawn with.
hb_face_t* shaperFace(FcPattern* pattern, PangoFontMap* fontMap, PangoContext* context, const char* file, int index)
{
    PangoFontDescription* d = pango_fc_font_description_from_pattern(pattern, FALSE);
    pango_font_description_set_absolute_size(d, 1);
    PangoFont* font = pango_font_map_load_font(fontMap, context, d);
    pango_font_description_free(d);
    hb_face_t* face = nullptr;
    if (font && PANGO_IS_FC_FONT(font)) {
        FcPattern* loaded = nullptr;
        g_object_get(font, "pattern", &loaded, nullptr);
        // Pango may answer a description with a substitute font, so its face counts only when it
        // comes from the very file and index asked for.
        if (loaded && sameFace(loaded, file, index))
            face = pango_fc_font_map_get_hb_face(PANGO_FC_FONT_MAP(fontMap), PANGO_FC_FONT(font));
    }
    // The face belongs to the font map, so it outlives this font.
    if (font)
        g_object_unref(font);
    return face;
}

} // namespace

std::vector<stSharedFont> shareFontBytes(FcConfig* config, PangoFontMap* fontMap, PangoContext* context)
{
    std::vector<stSharedFont> shared;
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    static FT_Library library = nullptr;
    // Kept for later calls and not released, because the faces returned need their library.
    if (!set || !PANGO_IS_FC_FONT_MAP(fontMap) || (!library && FT_Init_FreeType(&library) != 0))
        return shared;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* pattern = set->fonts[i];
        FcChar8* name = nullptr;
        int index = 0;
        if (FcPatternGetString(pattern, FC_FILE, 0, &name) != FcResultMatch)
            continue;
        FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
        const char* file = reinterpret_cast<const char*>(name);
        hb_face_t* face = shaperFace(pattern, fontMap, context, file, index);
        if (!face)
            continue;
        // FreeType does not copy memory it is given, so this reference must last as long as the
        // face made over it.
        hb_blob_t* blob = hb_face_reference_blob(face);
        unsigned length = 0;
        const char* bytes = hb_blob_get_data(blob, &length);
        FT_Face ft = nullptr;
        if (!bytes || FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes), (FT_Long)length, index,
                                         &ft) != 0) {
            hb_blob_destroy(blob);
            continue;
        }
        FcPatternAddFTFace(pattern, FC_FT_FACE, ft);
        shared.push_back({file, blob, ft});
    }
    return shared;
}

} // namespace ui::text
