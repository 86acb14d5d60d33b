// Opening the work database at the wizard window's first activation.  The
// database components hand the wizard window the real opener (program folder
// as database, temp folder as private directory, ImportData created when
// missing); a window without one opens nothing.  An opener's exception reaches
// the application's error box.
#pragma once

#include <functional>

namespace app {

using TWorkDatabaseOpener = std::function<void()>;

}  // namespace app
