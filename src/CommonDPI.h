#ifndef LUMIVEX_COMMONDPI_H
#define LUMIVEX_COMMONDPI_H

#include "lumivex_export.h"

class QImage;

/** @file
 *  The resolution the library gives every image it makes. */

/** Gives @p image the library's common resolution, 3780 dots per metre (96.012 dpi) on both axes.
 *  Size, format and pixels are untouched; a null image is accepted. */
LUMIVEX_EXPORT void applyCommonDPI(QImage &image);

#endif // LUMIVEX_COMMONDPI_H
