/*
 * Converts positions to and from their resume-file form: inner segment 0..99 at position 99 is
 * stored as 98.
 */
#include "src/engine/CDownloadTask.h"

int64_t CDownloadTask::storedDownloadedPos() const {
    if (isComplete()) {
        return EndPos;
    }
    if (!isLastSegment() && DownloadedPos == EndPos) {
        return EndPos - 1;
    }
    return DownloadedPos;
}

void CDownloadTask::setStoredDownloadedPos(int64_t stored) {
    DownloadedPos = (stored == EndPos) ? dataEnd() : stored;
}
