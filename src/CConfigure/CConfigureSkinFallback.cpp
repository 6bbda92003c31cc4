// The product-file fallback read from a window's controls. A file of its own: only programs
// that have windows (and so the row lookup of the toolkit) link it.
#include "src/CConfigure/CConfigure.h"

int CConfigure::loadDownloadInfoFromSkin(ui::CPaintManagerUI* paintManager) {
    return loadDownloadInfoFromSkin(RowsOf(paintManager));
}
