#pragma once
// The wizard pages' help, by the help context each page names. There is no
// help viewer on this system, so the pages show these texts in a box.

#include <string_view>

namespace builder::wizard {

// The help text of a page's context (2001 welcome ... 2038 data options);
// empty for an unknown context.
std::string_view HelpText(int context);

}  // namespace builder::wizard
