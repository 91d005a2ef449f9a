/*
 * Runs the web show and passes on its exit status.
 */
#include "show/show_form.h"

#include "show/web_fullscreen_form.h"

namespace websaver {

int RunShowForm() { return RunWebShow(); }

}  // namespace websaver
