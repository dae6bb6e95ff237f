#pragma once
/*
 * Whether the web views should draw without the engine's GL compositor.
 *
 * Where the machine has no GPU render node (or software GL is forced), GL runs in a
 * software rasteriser. There the compositor's GL path costs far more than drawing the
 * page on the processor: every frame goes through emulated GL, and the first use of
 * each new drawing program is compiled to machine code while the view waits (a few
 * hundred ms for a rounded clip, a large picture or a new layer). Typing in a long
 * note, scrolling and the first drawing of a view all pay for it. So on such machines
 * the views draw without the compositor; on a machine with a GPU the engine's own
 * choice stands.
 *
 * Plain C, so that the benchmarks' bare web views make the same choice as the program.
 */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

/* Whether GL would run in a software rasteriser: `forced` is the value of
 * LIBGL_ALWAYS_SOFTWARE (or NULL), `dri_dir` the folder of the GPU device nodes. */
static inline int penrik_gl_is_software(const char* forced, const char* dri_dir) {
  if (forced != NULL && forced[0] != '\0' && strcmp(forced, "0") != 0 &&
      strcmp(forced, "false") != 0)
    return 1;
  DIR* dir = opendir(dri_dir);
  if (dir == NULL) return 1;
  int render_node = 0;
  const struct dirent* entry;
  while (!render_node && (entry = readdir(dir)) != NULL)
    render_node = strncmp(entry->d_name, "renderD", 7) == 0;
  closedir(dir);
  return !render_node;
}

/* Whether the web views of this run draw without the GL compositor. An explicit
 * WEBKIT_FORCE_COMPOSITING_MODE keeps the compositor. */
static inline int penrik_draw_without_compositor(void) {
  const char* force = getenv("WEBKIT_FORCE_COMPOSITING_MODE");
  if (force != NULL && force[0] != '\0' && strcmp(force, "0") != 0) return 0;
  return penrik_gl_is_software(getenv("LIBGL_ALWAYS_SOFTWARE"), "/dev/dri");
}
