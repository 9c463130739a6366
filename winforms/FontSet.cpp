#include "winforms/FontSet.h"

#include "winforms/Fonts.h"

namespace winforms {

HFONT FontSet::at(int pixelHeight) {
    const int height = pixelHeight ? pixelHeight : formHeight_;
    auto found = fonts_.find(height);
    if (found == fonts_.end())
        found = fonts_.emplace(height, designFont(height)).first;
    return found->second.get();
}

} // namespace winforms
