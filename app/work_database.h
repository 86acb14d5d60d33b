// Opening the work database at the wizard window's first activation.  The
// database components install the real opener (program folder as database,
// temp folder as private directory, ImportData created when missing); until
// they do, no opener is installed and nothing is opened.  An opener's
// exception reaches the application's error box.
#pragma once

#include <functional>

namespace app {

using TWorkDatabaseOpener = std::function<void()>;

void SetWorkDatabaseOpener(TWorkDatabaseOpener opener);
void OpenWorkDatabase();

}  // namespace app
