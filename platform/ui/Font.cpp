/*
 * Derives boldness from the name by case-sensitive search: "Helvetica-Bold" and "Arial Black" come
 * out bold, "Arial" plain.
 */
#include "ui/Font.h"

namespace ui {

Font Font::named(const std::string& name, double size)
{
    Font f{name, size, false};
    f.bold = name.find("Bold") != std::string::npos || name.find("bold") != std::string::npos ||
             name.find("Heavy") != std::string::npos || name.find("Black") != std::string::npos;
    return f;
}

} // namespace ui
