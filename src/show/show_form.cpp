#include "show/show_form.h"

#include "show/web_fullscreen_form.h"

namespace websaver {

void RunShowForm() { RunWebShow(); }

}  // namespace websaver
