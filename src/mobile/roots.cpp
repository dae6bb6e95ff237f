/*
 * Works out the two workspace paths under the application data folder and makes sure both folders
 * exist before handing them out.
 */
#include "mobile/roots.h"

#include "files/fs_ops.h"
#include "lib/app_paths.h"

namespace penrik::mobile {

Result<MobileRoots> mobile_roots() {
  auto app_data = paths::app_data_dir();
  if (!app_data) {
    return Error{
        "the application data folder is unknown: neither XDG_DATA_HOME nor HOME is an absolute "
        "path"};
  }
  const auto workspace = *app_data / "mobile-workspace";
  MobileRoots roots{(workspace / "notes").string(), (workspace / "knowledge").string()};
  // create_dirs gives 0 or an errno value. If the second call fails, the first folder stays.
  if (int err = files::create_dirs(roots.notes_root)) return Error::os(err);
  if (int err = files::create_dirs(roots.kb_root)) return Error::os(err);
  return roots;
}

}  // namespace penrik::mobile
