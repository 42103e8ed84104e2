#pragma once
// How a control that works as a link looks: plain, a link in the desktop's link colour, or a link
// under the mouse (highlight colour, underlined). The window paints it; the program decides it.
//
// Threads: a plain value.

namespace kz {

enum class TLinkStyle { Plain, Link, Hover };

} // namespace kz
